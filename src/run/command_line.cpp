// The command line and the environment, turned into the run settings.
#include "run/command_line.h"

#include <cstring>

#include "console/console.h"
#include "version.h"

// Code page 437; 0xFF 0x0F white, 0xFF 0x0E yellow, 0xFF 0x0B light cyan.
// The banner is six rows of 45 cells, the usage text seven lines.
const char BANNER[] =
    "\xff\x0f"
    "\xdf\xdc\xdf\xdc\xdf\xdc\xdf\xdc\xdf\xdc\xdf\xdc\xdf\xdc\xdf\xdc\xdf\xdc\xdf\xdc\xdf\xdc\xdf\xdc\xdf\xdc\xdf\xdc\xdf\xdc\xdf\xdc\xdf\xdc\xdf\xdc\xdf\xdc\xdf\xdc\xdf\xdc\xdf\xdc\xdf\r\n"
    "\xdf\xdc\xdf \xdf \xdf \xdf \xdf \xdf \xdf \xdf \xdf \xdf \xdf \xdf \xdf \xdf \xdf \xdf \xdf \xdf \xdf \xdf \xdf\xdc\xdf\r\n"
    "\xdf\xdc\xdf  \xff\x0e\xc4\xc4\xc4\xc4\xc4\xc4 QVT Boot Image Maker \xc4\xc4\xc4\xc4\xc4\xc4\xff\x0f   \xdf\xdc\xdf\r\n"
    "\xdf\xdc\xdf          Version " QVT_VERSION " (1992)          \xdf\xdc\xdf\r\n"
    "\xdf\xdc\xdf\xdc\xdf\xdc\xdf\xdc\xdf\xdc\xdf\xdc\xdf\xdc\xdf\xdc\xdf\xdc\xdf\xdc\xdf\xdc\xdf\xdc\xdf\xdc\xdf\xdc\xdf\xdc\xdf\xdc\xdf\xdc\xdf\xdc\xdf\xdc\xdf\xdc\xdf\xdc\xdf\xdc\xdf\r\n"
    "\xdf \xdf \xdf \xdf \xdf \xdf \xdf \xdf \xdf \xdf \xdf \xdf \xdf \xdf \xdf \xdf \xdf \xdf \xdf \xdf \xdf \xdf \xdf\r\n";

const char USAGE[] =
    "\xff\x0b"
    "Usage: QVTBOOT D: [Filename] [/X] [/S] [/R] [/B]\r\n"
    "\r\n"
    "Filename - Name of boot image. Default = BOOT.QVT\r\n"
    "/X       - Assume extended (DOS 4+) boot sector\r\n"
    "/S       - Standard boot sector\r\n"
    "/R       - Replace existing files\r\n"
    "/B       - Batch mode (no screen output)\r\n";

namespace {

constexpr char OPTION_MARK = '/';
constexpr char DRIVE_MARK = ':';
constexpr char FIRST_DRIVE_LETTER = 'A';

void upper_case(char* argument) {
    for (char* c = argument; *c != '\0'; ++c) {
        if (*c >= 'a' && *c <= 'z') {
            *c = static_cast<char>(*c - 'a' + 'A');
        }
    }
}

// Appends text to image_path; a text that does not fit is cut and flagged.
void append_path(size_t* length, const char* text, size_t count) {
    RunSettings& s = run_settings;
    for (size_t i = 0; i < count; ++i) {
        if (*length + 1 >= IMAGE_PATH_SIZE) {
            s.image_path_cut = true;
            break;
        }
        s.image_path[(*length)++] = text[i];
    }
    s.image_path[*length] = '\0';
}

void set_path(const char* prefix, size_t prefix_length, const char* name) {
    size_t length = 0;
    run_settings.image_path_cut = false;
    append_path(&length, prefix, prefix_length);
    append_path(&length, name, strlen(name));
}

// The value of a variable whose name compares exactly, or null.
const char* environment_value(char* const* environment, const char* name) {
    const size_t name_length = strlen(name);
    for (char* const* entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
        if (strncmp(*entry, name, name_length) == 0 && (*entry)[name_length] == '=') {
            return *entry + name_length + 1;
        }
    }
    return nullptr;
}

void set_default_path(const char* program, char* const* environment) {
    const char* directory = environment_value(environment, QVTFILES_VARIABLE);
    if (directory != nullptr) {
        // The value is a prefix, not a directory: no separator is put in.
        set_path(directory, strlen(directory), DEFAULT_IMAGE_NAME);
        return;
    }
    // The program's own directory; without one, the current directory.
    const char* last = program != nullptr ? strrchr(program, DIRECTORY_SEPARATOR) : nullptr;
    const size_t length = last != nullptr ? static_cast<size_t>(last - program) + 1 : 0;
    set_path(program, length, DEFAULT_IMAGE_NAME);
}

}  // namespace

ExitStatus parse_command_line(int count, char** arguments, char* const* environment) {
    RunSettings& s = run_settings;

    // Batch first, so that a batch run writes nothing at all, banner included.
    for (int i = 1; i < count; ++i) {
        upper_case(arguments[i]);
        if (strcmp(arguments[i], "/B") == 0) {
            s.batch = true;
        }
    }

    console_write(BANNER);
    if (count <= 1) {
        console_write(USAGE);
        return EXIT_USAGE;
    }

    set_default_path(arguments[0], environment);

    for (int i = 1; i < count; ++i) {
        const char* argument = arguments[i];
        const size_t length = strlen(argument);
        // Where paths may begin with '/', a second '/' makes a host path of
        // it: "/srv/tftp/BOOT.QVT" is a filename, while "/", "/SX" and "/?"
        // stay invalid options.
        const bool host_path = PATHS_BEGIN_WITH_OPTION_MARK &&
                               strchr(argument + (length > 0 ? 1 : 0), DIRECTORY_SEPARATOR) != nullptr;
        if (argument[0] == OPTION_MARK && !host_path) {
            const char letter = length == 2 ? argument[1] : '\0';
            if (letter == 'S') {
                s.boot_mode = BOOT_STANDARD;
            } else if (letter == 'X') {
                s.boot_mode = BOOT_EXTENDED;
            } else if (letter == 'R') {
                s.replace = true;
            } else if (letter != 'B') {
                console_write(MESSAGE_INVALID_OPTION_BEFORE);
                console_write(argument);
                console_write(MESSAGE_INVALID_OPTION_AFTER);
                return EXIT_INVALID_OPTION;
            }
        } else if (length == 2 && argument[1] == DRIVE_MARK) {
            // Any first character is taken; one that names no drive fails at the read.
            s.drive = static_cast<uint8_t>(static_cast<uint8_t>(argument[0]) - FIRST_DRIVE_LETTER);
        } else {
            set_path("", 0, argument);
        }
    }

    if (s.drive == DRIVE_NONE) {
        console_write(MESSAGE_NO_DRIVE);
        return EXIT_USAGE;
    }
    return EXIT_GO_ON;
}
