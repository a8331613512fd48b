#include "text/utf8.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr unsigned char DELETE = 0x7F;
constexpr unsigned char C1_FIRST = 0x80;  // as the code point U+0080..U+009F
constexpr unsigned char C1_LAST = 0x9F;
constexpr unsigned char TWO_BYTE_LEAD = 0xC2;
constexpr char CUT_MARK[] = "...";

bool stands_as_it_is(unsigned char c, unsigned flags) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           strchr("%+,-./:=@_^", c) != nullptr || (c == '\\' && (flags & QUOTE_BACKSLASH_PLAIN) != 0);
}

// The letter of a C escape a shell's $'...' knows, or 0.
char escape_letter(unsigned char c) {
    switch (c) {
    case '\a': return 'a';
    case '\b': return 'b';
    case '\t': return 't';
    case '\n': return 'n';
    case '\v': return 'v';
    case '\f': return 'f';
    case '\r': return 'r';
    default: return 0;
    }
}

// A byte that is shown escaped: length 0 (outside well-formed UTF-8), a C0
// control or DEL, or a well-formed C1 control (two bytes, C2 80 to C2 9F).
bool is_escaped(const unsigned char* p, size_t length) {
    if (length == 0) return true;
    if (length == 1) return *p < ' ' || *p == DELETE;
    return length == 2 && p[0] == TWO_BYTE_LEAD && p[1] >= C1_FIRST && p[1] <= C1_LAST;
}

bool needs_quotes(const unsigned char* name, unsigned flags) {
    if (*name == '\0') return true;  // '' is how a shell spells nothing
    for (const unsigned char* p = name; *p != '\0';) {
        const size_t length = utf8_sequence_length(p);
        if (length == 1 && stands_as_it_is(*p, flags)) {
            ++p;
            continue;
        }
        if (length <= 1 || is_escaped(p, length)) return true;
        p += length;
    }
    return false;
}

struct Output {
    char* out;
    size_t room;
    size_t length;
    bool full;
};

bool put(Output* o, const char* text, size_t count) {
    if (o->full || o->length + count + 1 > o->room) {
        o->full = true;
        return false;
    }
    memcpy(o->out + o->length, text, count);
    o->length += count;
    return true;
}

// One byte as \ooo, or \n and the like, inside $'...'.
void put_escaped(Output* o, unsigned char c) {
    char text[4] = {'\\'};
    size_t n = 1;
    if (const char letter = escape_letter(c); letter != 0) {
        text[n++] = letter;
    } else {
        text[n++] = static_cast<char>('0' + ((c >> 6) & 7));
        text[n++] = static_cast<char>('0' + ((c >> 3) & 7));
        text[n++] = static_cast<char>('0' + (c & 7));
    }
    put(o, text, n);
}

// Where the quoted text stands: in '...', or in $'...' (escaped bytes).
enum QuoteState : uint8_t { QUOTE_NONE, QUOTE_PLAIN, QUOTE_ESCAPES };

void enter(Output* o, QuoteState* state, QuoteState wanted) {
    if (*state == wanted) return;
    if (*state != QUOTE_NONE) put(o, "'", 1);
    put(o, wanted == QUOTE_ESCAPES ? "$'" : "'", wanted == QUOTE_ESCAPES ? 2 : 1);
    *state = wanted;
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

size_t utf8_quote_name(const char* name, unsigned flags, char* out, size_t room) {
    if (room == 0) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(name);
    Output o{out, room > sizeof CUT_MARK ? room - (sizeof CUT_MARK - 1) : room, 0, false};
    if ((flags & QUOTE_ALWAYS) == 0 && !needs_quotes(p, flags)) {
        while (*p != '\0' && put(&o, reinterpret_cast<const char*>(p), 1)) ++p;
    } else {
        QuoteState state = QUOTE_NONE;
        if (*p == '\0') enter(&o, &state, QUOTE_PLAIN);
        while (*p != '\0' && !o.full) {
            const size_t length = utf8_sequence_length(p);
            if (is_escaped(p, length)) {
                // A C1 control is two bytes; each is shown, as a shell would take them.
                enter(&o, &state, QUOTE_ESCAPES);
                const size_t count = length == 0 ? 1 : length;
                for (size_t i = 0; i < count; ++i) put_escaped(&o, p[i]);
                p += count;
            } else if (*p == '\'') {
                enter(&o, &state, QUOTE_ESCAPES);
                put(&o, "\\'", 2);
                ++p;
            } else {
                enter(&o, &state, QUOTE_PLAIN);
                put(&o, reinterpret_cast<const char*>(p), length);
                p += length;
            }
        }
        if (!o.full) put(&o, "'", 1);
    }
    if (o.full && room > sizeof CUT_MARK) {
        // The cut mark's room was kept aside.
        memcpy(out + o.length, CUT_MARK, sizeof CUT_MARK - 1);
        o.length += sizeof CUT_MARK - 1;
    }
    out[o.length] = '\0';
    return o.length;
}
