// Windows path rules both programs obey where they write.
#include "host/windows/paths.h"

#include <windows.h>

#include "host/windows/beside_files.h"

#include <cstring>
#include <cwchar>
#include <initializer_list>

namespace {

const wchar_t LONG_PREFIX[] = L"\\\\?\\";
constexpr size_t LONG_PREFIX_CHARS = 4;
// \\server\share becomes \\?\UNC\server\share: its two leading separators are dropped and these
// eight characters put in front.
const wchar_t LONG_UNC_PREFIX[] = L"\\\\?\\UNC\\";  // replaces the "\\" of \\server\share
constexpr size_t LONG_UNC_PREFIX_CHARS = 8;
constexpr size_t UNC_LEAD_CHARS = 2;
constexpr size_t DRIVE_COLON = 1;  // "C:"

const wchar_t RAW_DRIVE_PATH[] = L"\\\\.\\A:";
constexpr size_t RAW_DRIVE_LETTER = 4;
static_assert(sizeof RAW_DRIVE_PATH / sizeof RAW_DRIVE_PATH[0] == OS_RAW_DRIVE_CHARACTERS);
// COM and LPT take these as their numbers too.
const wchar_t SUPERSCRIPT_DIGITS[] = L"\u00b9\u00b2\u00b3";
constexpr size_t DEVICE_BASE_MIN = 3;  // "CON"
constexpr size_t DEVICE_BASE_MAX = 4;  // "COM1"

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

wchar_t upper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

// \\?\ or \\.\: already a path Windows takes as it is.
bool is_prefixed(const wchar_t* path) {
    return is_separator(path[0]) && is_separator(path[1]) && (path[2] == L'?' || path[2] == L'.') &&
           is_separator(path[3]);
}

}  // namespace

// The tests stop at the first that fails, so an empty or one-character text is not read past its
// zero.
bool os_is_drive_letter(const char* text) {
    const char c = text[0];
    return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && text[1] == ':' && text[2] == '\0';
}

void os_raw_drive_path(char letter, wchar_t out[OS_RAW_DRIVE_CHARACTERS]) {
    // The copy brings the terminating zero along; only the letter at index 4 is then replaced.
    memcpy(out, RAW_DRIVE_PATH, sizeof RAW_DRIVE_PATH);
    out[RAW_DRIVE_LETTER] = upper(static_cast<wchar_t>(letter));
}

bool os_is_device_path(const wchar_t* path) {
    return is_separator(path[0]) && is_separator(path[1]) && path[2] == L'.' && is_separator(path[3]);
}

bool os_is_device_name(const wchar_t* path) {
    if (os_is_device_path(path)) {
        return true;
    }
    // The name up to its first dot, or a colon, and without trailing spaces.
    const wchar_t* name = path + os_path_name_at(path);
    size_t length = 0;
    while (name[length] != L'\0' && name[length] != L'.' && name[length] != L':') {
        ++length;
    }
    // "con .txt" stops at the dot with length 4 and loses its space here, leaving "con", which
    // matches CON once in upper case.
    while (length > 0 && name[length - 1] == L' ') {
        --length;
    }
    // Also keeps the copy below within base, whose last element stays zero for the comparisons.
    if (length < DEVICE_BASE_MIN || length > DEVICE_BASE_MAX) {
        return false;
    }
    wchar_t base[DEVICE_BASE_MAX + 1] = {};
    for (size_t i = 0; i < length; ++i) {
        base[i] = upper(name[i]);
    }
    for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL"}) {
        if (wcscmp(base, device) == 0) {
            return true;
        }
    }
    // A length of four means base[3] is not zero; wcschr would otherwise find the zero that ends
    // the digits and report a match.
    const bool numbered = length == DEVICE_BASE_MAX && (wcsncmp(base, L"COM", 3) == 0 || wcsncmp(base, L"LPT", 3) == 0);
    // COM0 and LPT0 are reserved too.
    return numbered && ((base[3] >= L'0' && base[3] <= L'9') || wcschr(SUPERSCRIPT_DIGITS, base[3]) != nullptr);
}

bool os_path_unfit_to_make(const wchar_t* path) {
    if (is_prefixed(path)) {
        path += LONG_PREFIX_CHARS;
    }
    const wchar_t* colon = wcschr(path, L':');
    // The drive's own colon is passed over and the search goes on: C:\NAME:s is refused for its
    // second colon, C:\NAME is not.
    if (colon == path + DRIVE_COLON) {
        colon = wcschr(colon + 1, L':');
    }
    const size_t length = wcslen(path);
    const wchar_t last = length > 0 ? path[length - 1] : L'\0';
    return colon != nullptr || last == L'.' || last == L' ';
}

bool os_path_allow_long(wchar_t* full, size_t size, size_t reserve) {
    const size_t length = wcslen(full);
    // MAX_PATH (260) counts the terminating zero: 250 characters with a reserve of 9 stay as they
    // are, with 10 they get the prefix.
    if (length + reserve < MAX_PATH || is_prefixed(full)) {
        return true;
    }
    const bool unc = is_separator(full[0]) && is_separator(full[1]);
    const size_t dropped = unc ? UNC_LEAD_CHARS : 0;
    const wchar_t* prefix = unc ? LONG_UNC_PREFIX : LONG_PREFIX;
    const size_t prefix_chars = unc ? LONG_UNC_PREFIX_CHARS : LONG_PREFIX_CHARS;
    // Tested before anything is changed, so a refused path stays whole. The sum leaves out the
    // zero, hence >=: \\server\share gives 14 - 2 + 8 = 20 and needs a size of 21.
    if (length - dropped + prefix_chars >= size) {
        return false;
    }
    // The prefixed path is taken literally: '/' is no separator there.
    for (size_t i = 0; i < length; ++i) {
        if (full[i] == L'/') {
            full[i] = L'\\';
        }
    }
    // The ranges overlap, so memmove, with one character more for the zero. It has to come before
    // the prefix is written, which would overwrite the start of the path.
    memmove(full + prefix_chars, full + dropped, sizeof(wchar_t) * (length - dropped + 1));
    memcpy(full, prefix, sizeof(wchar_t) * prefix_chars);
    return true;
}
