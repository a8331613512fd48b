// Names quoted for a message: what needs quotes, and a name cut to its room.
#include <gtest/gtest.h>

#include <string>

#include "text/utf8.h"

namespace {

// The buffer starts full of '#', so finding a NUL at the returned length shows that the call wrote
// the terminator itself. The length excludes that NUL and must stay below room.
std::string quote(const std::string& name, unsigned flags = QUOTE_WHEN_NEEDED, size_t room = 256) {
    std::string out(room, '#');
    const size_t length = utf8_quote_name(name.c_str(), flags, out.data(), room);
    EXPECT_EQ(out[length], '\0');
    EXPECT_LT(length, room);
    return out.substr(0, length);
}

// Control bytes and malformed UTF-8 come out as octal escapes inside $'...', so 0x1B reads \033,
// while a valid three-byte character passes unquoted.
TEST(QuotedName, QuotesOnlyWhatAShellWouldNotReadBack) {
    EXPECT_EQ(quote("/srv/tftp/BOOT.QVT"), "/srv/tftp/BOOT.QVT");
    EXPECT_EQ(quote("/q", QUOTE_ALWAYS), "'/q'");
    EXPECT_EQ(quote("C:\\tftp\\BOOT.QVT"), "'C:\\tftp\\BOOT.QVT'");
    EXPECT_EQ(quote("C:\\tftp\\BOOT.QVT", QUOTE_BACKSLASH_PLAIN), "C:\\tftp\\BOOT.QVT");
    EXPECT_EQ(quote(""), "''");
    EXPECT_EQ(quote("a b"), "'a b'");
    EXPECT_EQ(quote("$HOME*"), "'$HOME*'");
    EXPECT_EQ(quote("\x1b"), "$'\\033'");
    EXPECT_EQ(quote("a\x7f"), "'a'$'\\177'");
    EXPECT_EQ(quote("\xC0\x80"), "$'\\300\\200'") << "an overlong form is no UTF-8";
    EXPECT_EQ(quote("\xE2\x96\x80"), "\xE2\x96\x80");
}

TEST(QuotedName, ANameCutToItsRoomEndsInDots) {
    const std::string name(100, 'x');
    // Rooms 1, 2 and 4 get only the checks inside quote(); the dots are expected from room 5 on.
    for (size_t room : {1u, 2u, 4u, 5u, 10u, 50u}) {
        const std::string q = quote(name, QUOTE_WHEN_NEEDED, room);
        if (room > 4) EXPECT_EQ(q.substr(q.size() - 3), "...") << room;
    }
    // Twenty escapes of four characters each need 80, far more than 16, yet the cut name must
    // still open with $'.
    EXPECT_EQ(quote(std::string(20, '\x1b'), QUOTE_WHEN_NEEDED, 16).substr(0, 2), "$'");
}

}  // namespace
