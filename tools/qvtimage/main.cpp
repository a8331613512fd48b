// qvtimage: reads the boot images that qvtboot writes.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "host.h"
#include "version.h"
#include "messages.h"

namespace {


constexpr const char* USAGE =
    "usage: qvtimage list [--json] IMAGE\n"
    "       qvtimage verify IMAGE [--against SOURCE]\n"
    "       qvtimage extract IMAGE DIR\n"
    "       qvtimage restore IMAGE FLOPPY.IMG\n"
    "       qvtimage create DIR IMAGE\n"
    "       qvtimage --help | --version\n";

constexpr const char* HELP =
    "Reads the boot images that qvtboot writes.\n"
    "\n"
    "  list     the boot type, the boot sector's parameter block and every file\n"
    "           (--json: the same as JSON)\n"
    "  verify   checks that the image is whole; with --against, that it equals\n"
    "           the source disk (a FAT disk image or device)\n"
    "  extract  writes the files, with their dates and times, the boot sector\n"
    "           (boot_sector.bin) and the list of the files (boot_image.txt) into DIR\n"
    "  restore  makes a new FAT12 diskette image from the boot sector and files\n"
    "  create   makes a new image from a directory as extract writes it, as a\n"
    "           capture of that diskette would\n"
    "\n"
    "Exit status: 0 ok, 1 verify found a fault, 2 usage error, bad input, or a\n"
    "write that failed (output included).\n";

// Sizes the operand array and bounds the parsing loop; what a single command takes is checked
// after the loop.
constexpr int MAX_OPERANDS = 2;
constexpr const char* AGAINST = "--against";
// The equals sign is part of the prefix, so a word such as --againstx does not match and ends as
// an unknown option.
constexpr const char* AGAINST_JOINED = "--against=";

// Returns the exit status, so that a caller can report and leave in one statement.
__attribute__((format(printf, 1, 2))) int usage_error(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    vcomplain(format, arguments);
    va_end(arguments);
    fputs(USAGE, stderr);
    return STATUS_BAD_INPUT;
}

// The whole command line is checked before a command starts, so a usage error leaves no work half
// done.
int run(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "%s", USAGE);
        return STATUS_BAD_INPUT;
    }
    const char* command = argv[1];
    // Help and version count only as the first word: `list --help` is refused as an unknown
    // option.
    if (strcmp(command, "--help") == 0 || strcmp(command, "-h") == 0 ||
        (TOOL_HELP_BY_QUESTION_MARK && strcmp(command, "/?") == 0)) {
        printf("%s\n%s", USAGE, HELP);
        return STATUS_OK;
    }
    if (strcmp(command, "--version") == 0) {
        printf("qvtimage %s\n", QVT_VERSION);
        return STATUS_OK;
    }
    const bool list = strcmp(command, "list") == 0;
    const bool verify = strcmp(command, "verify") == 0;
    const bool extract = strcmp(command, "extract") == 0;
    const bool restore = strcmp(command, "restore") == 0;
    const bool create = strcmp(command, "create") == 0;
    if (!list && !verify && !extract && !restore && !create) {
        return usage_error("unknown command %s", quoted_word(command).text);
    }

    bool json = false;
    const char* against = nullptr;
    const char* operands[MAX_OPERANDS] = {nullptr, nullptr};
    int operand_count = 0;
    bool options_ended = false;
    // Options and operands may come in any order. The order of the tests matters: an option of
    // another command, as in `verify --json`, matches none of the first branches and falls to the
    // unknown option test.
    for (int i = 2; i < argc; ++i) {
        const char* argument = argv[i];
        if (!options_ended && strcmp(argument, "--") == 0) {
            options_ended = true;
        } else if (!options_ended && list && strcmp(argument, "--json") == 0) {
            json = true;
        } else if (!options_ended && verify && strcmp(argument, AGAINST) == 0) {
            if (i + 1 >= argc) {
                return usage_error("%s needs a source disk", argument);
            }
            // Takes the next word whatever it looks like, even with a leading dash, and steps over
            // it. If the option is repeated, the last one counts.
            against = argv[++i];
        } else if (!options_ended && verify && strncmp(argument, AGAINST_JOINED, strlen(AGAINST_JOINED)) == 0) {
            against = argument + strlen(AGAINST_JOINED);
        } else if (!options_ended && argument[0] == '-' && argument[1] != '\0') {
            return usage_error("unknown option %s", quoted_word(argument).text);
        } else if (operand_count < MAX_OPERANDS) {
            operands[operand_count++] = argument;
        } else {
            return usage_error("unexpected argument %s", quoted_word(argument).text);
        }
    }
    // The loop lets two operands through for every command, so `verify a.img b.img` is refused
    // only here.
    const int wanted = (list || verify) ? 1 : 2;
    if (operand_count != wanted) {
        return usage_error("%s %s", quoted_word(command).text, operand_count < wanted ? "needs more arguments" : "takes fewer arguments");
    }
    // A null pointer means the option was not given. An empty string comes from `--against=` or
    // from an empty word after `--against`, and must not pass for a source.
    if (against != nullptr && against[0] == '\0') {
        return usage_error("--against needs a source disk");
    }
    if (list) {
        return command_list(operands[0], json);
    }
    if (verify) {
        return command_verify(operands[0], against);
    }
    if (extract) {
        return command_extract(operands[0], operands[1]);
    }
    if (restore) {
        return command_restore(operands[0], operands[1]);
    }
    // Only create is left, since unknown commands were refused above.
    return command_create(operands[0], operands[1]);
}

}  // namespace

// Standard output is closed after every outcome, and a loss there replaces the command's status,
// even the 1 of a verify that found faults.
int qvtimage_main(int argc, char** argv) {
    const int status = run(argc, argv);
    // Output that is lost is a failure too, also after the command's work.
    return close_output() ? status : STATUS_BAD_INPUT;
}
