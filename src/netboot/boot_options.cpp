#include "netboot/boot_options.h"

#include <cstring>

#include "netboot/pxe_file.h"
#include "netboot/screen.h"

namespace {

constexpr const char* WRITE_PROTECT_WORD = "ro";
constexpr uint16_t LINE_BYTES = 256;

// Cuts the option word at the end of the line, and the spaces around it;
// true when it was there.
bool cut_option(char* text) {
    size_t length = strlen(text);
    while (length > 0 && text[length - 1] == ' ') {
        length--;
    }
    text[length] = 0;
    const size_t word = strlen(WRITE_PROTECT_WORD);
    if (length < word || memcmp(text + length - word, WRITE_PROTECT_WORD, word) != 0 ||
        (length > word && text[length - word - 1] != ' ')) {
        return false;
    }
    length -= word;
    while (length > 0 && text[length - 1] == ' ') {
        length--;
    }
    text[length] = 0;
    return true;
}

}  // namespace

bool command_line_image(char* name, uint16_t bytes, uint16_t* length) {
    if (!pxe_command_line(name, bytes, length)) {
        return false;
    }
    if (*length >= bytes) {
        return true;  // too long to name an image, option or not
    }
    cut_option(name);
    *length = static_cast<uint16_t>(strlen(name));
    return *length > 0;
}

BootOptions boot_options_read() {
    char line[LINE_BYTES];  // on the stack: the program's data lies close to the end of its segment
    uint16_t length = 0;
    BootOptions options{};
    options.write_protected = pxe_command_line(line, LINE_BYTES, &length) && length < LINE_BYTES && cut_option(line);
    if (options.write_protected) {
        screen_text("qvtpxe: A: is write-protected (\"ro\" on iPXE's command line)");
        screen_end_line();
    }
    return options;
}
