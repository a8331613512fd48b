// UTF-8 as the host programs meet it in names: telling well-formed text, and
// quoting a name for a message so that whatever it holds reaches a terminal
// as plain text.
#pragma once
#include <cstddef>

// Length of the well-formed UTF-8 sequence at `p` (1 to 4), or 0 when the
// byte there begins none: a stray continuation byte, a sequence cut short, an
// overlong form, a surrogate or a value past U+10FFFF.
size_t utf8_sequence_length(const unsigned char* p);

// `name` as a shell would read it back, for a line on standard error: as it
// stands when it holds only letters, digits, well-formed non-ASCII UTF-8 and
// `%+,-./:=@_^`; otherwise in single quotes, where a quote and each
// control byte (C0, DEL, a C1 control) or byte outside well-formed UTF-8 is
// written $'\ooo' ($'\n', $'\'' and the like), so that no escape
// sequence, line break or broken character reaches the terminal or a log.
// QUOTE_ALWAYS quotes a name that would stand as it is too ('/q'). Writes at
// most room - 1 bytes and a zero; a name that does not fit ends in "...".
// Returns the length written.
// QUOTE_BACKSLASH_PLAIN lets '\\' stand as it is, for Windows paths, which a
// Windows shell reads back with their backslashes.
enum QuoteFlags : unsigned {
    QUOTE_WHEN_NEEDED = 0,
    QUOTE_ALWAYS = 1,
    QUOTE_BACKSLASH_PLAIN = 2,
};
size_t utf8_quote_name(const char* name, unsigned flags, char* out, size_t room);

// Room for a quoted name of `length` bytes: each byte grows to at most
// '$'\ooo'', eight bytes, plus the quotes and the zero.
constexpr size_t utf8_quoted_room(size_t length) { return length * 8 + 3; }
