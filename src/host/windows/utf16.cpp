/*
 * Converts zero-terminated text between UTF-8 and UTF-16, into a caller's buffer or into memory
 * from malloc that the caller frees. The heap versions measure first, then allocate and convert
 * through the buffer versions.
 */
#include "host/windows/utf16.h"

#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

bool os_widen(const char* text, wchar_t* wide, size_t size) {
    // The system takes the size as an int, and a size of 0 would make it return the length needed
    // without writing anything.
    if (size == 0 || size > INT_MAX) {
        return false;
    }
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide, static_cast<int>(size)) > 0;
}

bool os_narrow(const wchar_t* wide, char* text, size_t size) {
    if (size == 0 || size > INT_MAX) {
        return false;
    }
    // An unpaired surrogate does not make this fail, as no flag asks for that.
    return WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, static_cast<int>(size), nullptr, nullptr) > 0;
}

wchar_t* os_widened(const char* text) {
    // The length of -1 makes the count include the terminating zero.
    const int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (count <= 0) {
        errno = EINVAL;
        return nullptr;
    }
    auto* wide = static_cast<wchar_t*>(malloc(sizeof(wchar_t) * static_cast<size_t>(count)));
    if (wide == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    os_widen(text, wide, static_cast<size_t>(count));
    return wide;
}

char* os_narrowed(const wchar_t* wide) {
    const int count = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (count <= 0) {
        errno = EINVAL;
        return nullptr;
    }
    char* text = static_cast<char*>(malloc(static_cast<size_t>(count)));
    if (text == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    os_narrow(wide, text, static_cast<size_t>(count));
    return text;
}
