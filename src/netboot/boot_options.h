// The word of iPXE's command line behind the image's name, which a lab sets
// per PC or per image in its script: "ro", the line's last word, boots the
// RAM diskette write-protected.
//
//   chain dos/qvtpxe.0 dos/BOOT.QVT ro
#pragma once
#include <cstdint>

struct BootOptions {
    bool write_protected;
};

// The image's name on iPXE's command line, the option word taken out; false
// when the ROM gives no command line or it names no image. *length is the
// length of the line as given: bytes or more means the name was cut.
bool command_line_image(char* name, uint16_t bytes, uint16_t* length);
// The options of iPXE's command line (none without one), said on the screen
// when there are any.
BootOptions boot_options_read();
