// The command line and the environment, turned into the run settings.
#include "run/command_line.h"

#include <cstring>

#include "console/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/standard_streams.h"
#include "version.h"

namespace {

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

}  // namespace

// What --help adds to the usage on every host, around the exit statuses
// (EXIT_STATUS_TEXTS); the platform adds its own.
const char HOST_HELP_USAGE[] =
    "\n"
    "qvtboot --help (or -h) shows this text, qvtboot --version the version.\n"
    "\n"
    "Exit status:\n";
const char HOST_HELP_STATUSES_AFTER[] =
    "\n"
    "A run that fails says why on standard error, in batch mode too.\n"
    "\n";

namespace {

constexpr char OPTION_MARK = '/';
constexpr char HOST_OPTION_MARK = '-';
constexpr uint8_t COLOUR_MARK = 0xFF;  // the colour byte follows
constexpr char DRIVE_MARK = ':';
constexpr char FIRST_DRIVE_LETTER = 'A';
constexpr size_t IMAGE_NAME_ROOM = 16;  // a separator, an 8.3 name, its zero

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
            s.image_path_too_long = true;
            break;
        }
        s.image_path[(*length)++] = text[i];
    }
    s.image_path[*length] = '\0';
}

void append_path_text(const char* text) {
    size_t length = strlen(run_settings.image_path);
    append_path(&length, text, strlen(text));
}

void set_path(const char* prefix, size_t prefix_length, const char* name) {
    size_t length = 0;
    run_settings.image_path_too_long = false;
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

// DEFAULT_IMAGE_NAME behind the directory separator.
struct SeparatedName {
    char text[IMAGE_NAME_ROOM];
};
constexpr SeparatedName separated_default_name() {
    SeparatedName name{};
    name.text[0] = DIRECTORY_SEPARATOR;
    for (size_t i = 0; DEFAULT_IMAGE_NAME[i] != '\0'; ++i) {
        name.text[i + 1] = DEFAULT_IMAGE_NAME[i];
    }
    return name;
}
constexpr SeparatedName SEPARATED_DEFAULT_NAME = separated_default_name();

bool names_directory(const char* path) {
    uint8_t attributes = 0;
    return dos_get_attributes(path, &attributes) == DOS_OK && (attributes & ATTRIBUTE_DIRECTORY) != 0;
}

void set_default_path(const char* program, char* const* environment) {
    const char* directory = environment_value(environment, QVTFILES_VARIABLE);
    if (directory != nullptr) {
        // A value that names an existing directory gets its separator; any
        // other is a prefix as it stands ("C:\TFTP\", "C:\TFTP\NET").
        const size_t length = strlen(directory);
        const bool separate =
            length > 0 && directory[length - 1] != DIRECTORY_SEPARATOR && names_directory(directory);
        set_path(directory, length, separate ? SEPARATED_DEFAULT_NAME.text : DEFAULT_IMAGE_NAME);
        return;
    }
    if constexpr (!DEFAULT_IMAGE_BESIDE_PROGRAM) {
        set_path("", 0, DEFAULT_IMAGE_NAME);
        return;
    }
    // The program's own directory; without one, the current directory.
    const char* last = program != nullptr ? strrchr(program, DIRECTORY_SEPARATOR) : nullptr;
    const size_t length = last != nullptr ? static_cast<size_t>(last - program) + 1 : 0;
    set_path(program, length, DEFAULT_IMAGE_NAME);
}

// The screen text as plain text: no colour codes, no carriage returns.
void print_plain(const char* screen_text) {
    char line[IMAGE_PATH_SIZE];
    size_t length = 0;
    for (const char* c = screen_text; *c != '\0'; ++c) {
        if (static_cast<uint8_t>(*c) == COLOUR_MARK) {
            if (c[1] == '\0') break;
            ++c;
            continue;
        }
        if (*c == '\r') continue;
        line[length++] = *c;
        if (*c == '\n' || length + 1 == sizeof line) {
            line[length] = '\0';
            host_print(line);
            length = 0;
        }
    }
    line[length] = '\0';
    host_print(line);
}

// One line per status: "  5    source unreadable or not bootable".
void print_statuses() {
    constexpr size_t NUMBER_COLUMNS = 5;  // "255" and two spaces
    for (const ExitStatusText& entry : EXIT_STATUS_TEXTS) {
        char number[NUMBER_COLUMNS + 4] = "  ";
        size_t length = 2;
        char digits[4];
        size_t count = 0;
        for (unsigned value = entry.status; count == 0 || value != 0; value /= 10) {
            digits[count++] = static_cast<char>('0' + value % 10);
        }
        while (count > 0) number[length++] = digits[--count];
        while (length < NUMBER_COLUMNS + 2) number[length++] = ' ';
        number[length] = '\0';
        host_print(number);
        host_print(entry.meaning);
        host_print("\n");
    }
}

// --help, -h (and on Windows /?) and --version, taken as typed, before anything is upper-cased
// or shown: the first of them wins. False when there is none.
bool asks_for_help_or_version(int count, char** arguments) {
    for (int i = 1; i < count; ++i) {
        const char* argument = arguments[i];
        if (strcmp(argument, "--help") == 0 || strcmp(argument, "-h") == 0 ||
            (HELP_BY_QUESTION_MARK && strcmp(argument, "/?") == 0)) {
            print_plain(USAGE);
            host_print(HOST_HELP_USAGE);
            print_statuses();
            host_print(HOST_HELP_STATUSES_AFTER);
            host_print(HOST_HELP);
            return true;
        }
        if (strcmp(argument, "--version") == 0) {
            host_print("qvtboot " QVT_VERSION "\n");
            return true;
        }
    }
    return false;
}

// Where paths may begin with '/', a second '/' makes a host path of an
// argument: "/srv/tftp/BOOT.QVT" is a filename, while "/", "/SX" and "/?"
// stay invalid options.
bool is_host_path(const char* argument) {
    return PATHS_BEGIN_WITH_OPTION_MARK && argument[0] != '\0' &&
           strchr(argument + 1, DIRECTORY_SEPARATOR) != nullptr;
}

bool is_drive(const char* argument) { return strlen(argument) == 2 && argument[1] == DRIVE_MARK; }

// An argument that the settings pass takes as the image path.
bool is_filename(const char* argument) {
    if (HOST_COMMAND_LINE && argument[0] == HOST_OPTION_MARK) return false;
    if (argument[0] == OPTION_MARK && !is_host_path(argument)) return false;
    return !is_drive(argument);
}

// "Invalid option" on the screen, and on a host the argument as typed for
// the line on standard error.
ExitStatus refuse_option(int index, const char* argument) {
    if constexpr (HOST_COMMAND_LINE) {
        host_note_refused_argument(index);
    } else {
        (void)index;
    }
    console_write(MESSAGE_INVALID_OPTION_BEFORE);
    console_write(argument);
    console_write(MESSAGE_INVALID_OPTION_AFTER);
    return EXIT_INVALID_OPTION;
}

}  // namespace

ExitStatus parse_command_line(int count, char** arguments, char* const* environment) {
    run_settings = RunSettings{};  // the defaults, whatever an earlier run in this process set
    RunSettings& s = run_settings;

    if constexpr (HOST_COMMAND_LINE) {
        if (asks_for_help_or_version(count, arguments)) {
            dos_exit(EXIT_COMPLETED);
        }
    }

    // Batch first, so that a batch run writes nothing at all, banner included.
    for (int i = 1; i < count; ++i) {
        // DOS names are upper case; a host's file system keeps a name's case
        // (a TFTP server's too), so there a filename stays as typed.
        if (!HOST_COMMAND_LINE || !is_filename(arguments[i])) {
            upper_case(arguments[i]);
        }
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
        if (HOST_COMMAND_LINE && argument[0] == HOST_OPTION_MARK) {
            // Every option a host knows by '-' was taken before.
            return refuse_option(i, argument);
        }
        if (argument[0] == OPTION_MARK && !is_host_path(argument)) {
            const char letter = length == 2 ? argument[1] : '\0';
            if (letter == 'S') {
                s.boot_mode = BOOT_STANDARD;
            } else if (letter == 'X') {
                s.boot_mode = BOOT_EXTENDED;
            } else if (letter == 'R') {
                s.replace = true;
            } else if (letter != 'B') {
                return refuse_option(i, argument);
            }
        } else if (is_drive(argument)) {
            // Any first character is taken; one that names no drive fails at the read.
            s.drive = static_cast<uint8_t>(static_cast<uint8_t>(argument[0]) - FIRST_DRIVE_LETTER);
        } else {
            set_path("", 0, argument);
        }
    }

    if constexpr (HOST_COMMAND_LINE) {
        // An existing directory holds the image, as cp puts a file into one.
        if (!s.image_path_too_long && names_directory(s.image_path)) {
            const size_t length = strlen(s.image_path);
            const bool separated = length > 0 && s.image_path[length - 1] == DIRECTORY_SEPARATOR;
            append_path_text(separated ? DEFAULT_IMAGE_NAME : SEPARATED_DEFAULT_NAME.text);
        }
    }

    if (s.drive == DRIVE_NONE) {
        console_write(MESSAGE_NO_DRIVE);
        return EXIT_USAGE;
    }
    return EXIT_GO_ON;
}
