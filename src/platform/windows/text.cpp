// UTF-8 and UTF-16: the core and the environment speak UTF-8, the file
// system and the console UTF-16.
#include "platform/windows/host.h"

#include <climits>

#include "text/cp437.h"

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

wchar_t host_cp437_glyph(uint8_t character) {
    char utf8[CP437_UTF8_MAX];
    const uint8_t length = cp437_to_utf8(character, utf8);
    const auto byte = [&](int i) { return static_cast<uint32_t>(static_cast<uint8_t>(utf8[i])); };
    // Every glyph lies in the Basic Multilingual Plane: at most three bytes.
    if (length == 1) {
        return static_cast<wchar_t>(byte(0));
    }
    if (length == 2) {
        return static_cast<wchar_t>((byte(0) & 0x1F) << 6 | (byte(1) & 0x3F));
    }
    return static_cast<wchar_t>((byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F));
}
