#include "messages.h"
#include "host.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "dos_text.h"

namespace {

// Most lines fit; a longer one (a path can be long) is formatted on the heap.
constexpr size_t LINE_BYTES = 1024;

// Shown text is gathered and written a run at a time, not a character at a
// time: a listing is many lines.
constexpr size_t SHOWN_RUN_BYTES = 256;

void put_shown(FILE* out, const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    char run[SHOWN_RUN_BYTES];
    size_t length = 0;
    while (*p != '\0') {
        if (length > sizeof run - SHOWN_CHARACTER_MAX) {
            fwrite(run, 1, length, out);
            length = 0;
        }
        size_t shown_length = 0;
        p += show_character(p, run + length, &shown_length);
        length += shown_length;
    }
    fwrite(run, 1, length, out);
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

QuotedName quoted(const char* name) {
    QuotedName q;
    utf8_quote_name(name, TOOL_BACKSLASH_SEPARATES ? QUOTE_BACKSLASH_PLAIN : QUOTE_WHEN_NEEDED, q.text, sizeof q.text);
    return q;
}

QuotedName quoted_subject(const char* name) {
    QuotedName q = quoted(name);
    const size_t length = strlen(q.text);
    if ((length == 0 || q.text[length - 1] != ':') && length + 1 < sizeof q.text) {
        q.text[length] = ':';
        q.text[length + 1] = '\0';
    }
    return q;
}

QuotedName quoted_word(const char* word) {
    QuotedName q;
    utf8_quote_name(word, QUOTE_ALWAYS, q.text, sizeof q.text);
    return q;
}

QuotedName quoted(const char* directory, const char* name) {
    // Joined first, so that the whole path is one quoted name.
    char path[QUOTED_NAME_BYTES];
    snprintf(path, sizeof path, "%s/%s", directory, name);
    return quoted(path);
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
    complain("standard output: cannot write: %s", tool_reason(error != 0 ? error : EIO));
    return false;
}
