// UTF-8 and UTF-16: the core and the environment speak UTF-8, the file
// system and the console UTF-16.
#include "platform/windows/host.h"

#include <climits>

bool host_widen(const char* text, wchar_t* wide, size_t size) {
    if (size == 0 || size > INT_MAX) {
        return false;
    }
    const int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide,
                                          static_cast<int>(size));
    return count > 0;
}

bool host_narrow(const wchar_t* wide, char* text, size_t size) {
    if (size == 0 || size > INT_MAX) {
        return false;
    }
    const int count = WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, static_cast<int>(size),
                                          nullptr, nullptr);
    return count > 0;
}
