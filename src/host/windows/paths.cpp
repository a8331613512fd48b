// Windows path rules both programs obey where they write.
#include "host/windows/paths.h"

#include <windows.h>

#include <cstring>
#include <cwchar>

namespace {

const wchar_t LONG_PREFIX[] = L"\\\\?\\";
constexpr size_t LONG_PREFIX_CHARS = 4;
const wchar_t LONG_UNC_PREFIX[] = L"\\\\?\\UNC\\";  // replaces the "\\" of \\server\share
constexpr size_t LONG_UNC_PREFIX_CHARS = 8;
constexpr size_t UNC_LEAD_CHARS = 2;
constexpr size_t DRIVE_COLON = 1;  // "C:"

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// \\?\ or \\.\: already a path Windows takes as it is.
bool is_prefixed(const wchar_t* path) {
    return is_separator(path[0]) && is_separator(path[1]) && (path[2] == L'?' || path[2] == L'.') &&
           is_separator(path[3]);
}

}  // namespace

bool os_path_unfit_to_make(const wchar_t* path) {
    if (is_prefixed(path)) {
        path += LONG_PREFIX_CHARS;
    }
    const wchar_t* colon = wcschr(path, L':');
    if (colon == path + DRIVE_COLON) {
        colon = wcschr(colon + 1, L':');
    }
    const size_t length = wcslen(path);
    const wchar_t last = length > 0 ? path[length - 1] : L'\0';
    return colon != nullptr || last == L'.' || last == L' ';
}

bool os_path_allow_long(wchar_t* full, size_t size, size_t reserve) {
    const size_t length = wcslen(full);
    if (length + reserve < MAX_PATH || is_prefixed(full)) {
        return true;
    }
    const bool unc = is_separator(full[0]) && is_separator(full[1]);
    const size_t dropped = unc ? UNC_LEAD_CHARS : 0;
    const wchar_t* prefix = unc ? LONG_UNC_PREFIX : LONG_PREFIX;
    const size_t prefix_chars = unc ? LONG_UNC_PREFIX_CHARS : LONG_PREFIX_CHARS;
    if (length - dropped + prefix_chars >= size) {
        return false;
    }
    // The prefixed path is taken literally: '/' is no separator there.
    for (size_t i = 0; i < length; ++i) {
        if (full[i] == L'/') {
            full[i] = L'\\';
        }
    }
    memmove(full + prefix_chars, full + dropped, sizeof(wchar_t) * (length - dropped + 1));
    memcpy(full, prefix, sizeof(wchar_t) * prefix_chars);
    return true;
}
