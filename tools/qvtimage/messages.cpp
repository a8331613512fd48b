#include "messages.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "text/cp437.h"

namespace {

// Most lines fit; a longer one (a path can be long) is formatted on the heap.
constexpr size_t LINE_BYTES = 1024;
constexpr unsigned char DELETE = 0x7F;
constexpr unsigned char C1_LEAD = 0xC2;       // U+0080 to U+00BF
constexpr unsigned char C1_LAST_BYTE = 0x9F;  // ... of which U+0080 to U+009F are controls

bool shown_as_glyph(const unsigned char* p, size_t length) {
    return length == 0 || p[0] < ' ' || p[0] == DELETE || (p[0] == C1_LEAD && p[1] <= C1_LAST_BYTE);
}

void put_shown(FILE* out, const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != '\0') {
        const size_t length = utf8_sequence_length(p);
        if (shown_as_glyph(p, length)) {
            char glyph[CP437_UTF8_MAX];
            fwrite(glyph, 1, cp437_to_utf8(*p, glyph), out);
            ++p;
        } else {
            fwrite(p, 1, length, out);
            p += length;
        }
    }
}

void vprint_line(FILE* out, const char* prefix, const char* format, va_list arguments) {
    char line[LINE_BYTES];
    va_list again;
    va_copy(again, arguments);
    const int length = vsnprintf(line, sizeof line, format, arguments);
    char* text = line;
    char* long_line = nullptr;
    if (length >= static_cast<int>(sizeof line)) {
        long_line = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
        if (long_line != nullptr) {
            vsnprintf(long_line, static_cast<size_t>(length) + 1, format, again);
            text = long_line;
        }
    }
    va_end(again);
    fputs(prefix, out);
    put_shown(out, length < 0 ? format : text);
    fputc('\n', out);
    free(long_line);
}

}  // namespace

size_t utf8_sequence_length(const unsigned char* p) {
    if (p[0] < 0x80) {
        return 1;
    }
    size_t length = 0;
    unsigned char low = 0x80;   // bounds of the second byte
    unsigned char high = 0xBF;
    if (p[0] >= 0xC2 && p[0] <= 0xDF) {
        length = 2;
    } else if (p[0] >= 0xE0 && p[0] <= 0xEF) {
        length = 3;
        low = p[0] == 0xE0 ? 0xA0 : 0x80;
        high = p[0] == 0xED ? 0x9F : 0xBF;
    } else if (p[0] >= 0xF0 && p[0] <= 0xF4) {
        length = 4;
        low = p[0] == 0xF0 ? 0x90 : 0x80;
        high = p[0] == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (p[1] < low || p[1] > high) {
        return 0;
    }
    for (size_t i = 2; i < length; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF) {
            return 0;
        }
    }
    return length;
}

void print_line(FILE* out, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    vprint_line(out, "", format, arguments);
    va_end(arguments);
}

void complain(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    vcomplain(format, arguments);
    va_end(arguments);
}

void vcomplain(const char* format, va_list arguments) {
    vprint_line(stderr, "qvtimage: ", format, arguments);
}

bool close_output() {
    // A failed write keeps its bytes in the buffer, so the flush fails again
    // and tells why.
    errno = 0;
    const bool flushed = fflush(stdout) == 0 && ferror(stdout) == 0;
    int error = errno;
    // A standard output closed from the start is lost output only when
    // something was written to it, and then the flush has failed.
    const bool closed = fclose(stdout) == 0 || errno == EBADF;
    if (flushed && closed) {
        return true;
    }
    if (flushed) {
        error = errno;
    }
    complain("standard output: cannot write: %s", strerror(error != 0 ? error : EIO));
    return false;
}
