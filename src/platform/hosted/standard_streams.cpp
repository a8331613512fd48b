/*
 * Keeps what the run learns about its arguments, sources and image, and turns the first failure
 * recorded into one line on standard error. The diagnose functions format their message into one
 * shared buffer through record. Arguments must be kept before a failure is reported, because paths
 * and the refused option are quoted from those copies. diagnosis_write comes last: it adds a
 * message chosen by the exit status if none was recorded, then prints the line.
 */
#include "platform/hosted/standard_streams.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/hosted/source_drives.h"
#include "platform/standard_streams.h"
#include "settings/exit_status.h"

namespace {

constexpr size_t LINE_BYTES = 3 * 4096 + 256;  // two long paths and a reason
constexpr size_t SOURCE_BYTES = 3 * 4096;
constexpr size_t KEPT_BYTES = 32 * 1024;  // far more than a command line of this program holds
constexpr int MOST_KEPT = 64;

char line[LINE_BYTES];
bool recorded = false;
char sources[DRIVE_COUNT][SOURCE_BYTES];
// DRIVE_COUNT stands for no source yet, which diagnosis_write tests before it indexes sources.
uint8_t last_source = DRIVE_COUNT;  // the drive whose source was opened last
char image_path[SOURCE_BYTES];      // the image the run began

char kept_text[KEPT_BYTES];
const char* kept[MOST_KEPT];
int kept_count = 0;
int refused_argument = -1;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_but_case(const char* a, const char* b) {
    // Stops at the first difference, which includes b ending before a, so neither string is read
    // past its zero. "AB" against "abc" stops with a at its end and b at 'c', which is no match.
    for (; *a != '\0' && lower(*a) == lower(*b); ++a, ++b) {
    }
    return *a == '\0' && *b == '\0';
}

// The text as the user typed it, when an argument gave it.
const char* as_typed(const char* text) {
    // Starts at 1 because entry 0 is the program's name. The result points into kept_text or is
    // the caller's own text, so it is to be used at once or copied.
    for (int i = 1; i < kept_count; ++i) {
        if (same_but_case(kept[i], text)) return kept[i];
    }
    return text;
}

__attribute__((format(printf, 1, 2))) void record(const char* format, ...) {
    // The first message stays: a later failure, or the general message diagnosis_write picks from
    // the status, does not replace it.
    if (recorded) return;
    recorded = true;
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
}

char letter(uint8_t drive) { return static_cast<char>('A' + drive); }

}  // namespace

void diagnosis_keep_arguments(int count, char* const* arguments) {
    size_t used = 0;
    kept_count = 0;
    for (int i = 0; i < count && i < MOST_KEPT; ++i) {
        const size_t length = strlen(arguments[i]);
        // Stops at the first argument that does not fit whole with its zero, rather than skipping
        // it, so an index into kept equals the index on the command line.
        if (used + length + 1 > KEPT_BYTES) break;
        memcpy(kept_text + used, arguments[i], length + 1);
        kept[kept_count++] = kept_text + used;
        used += length + 1;
    }
}

void diagnose_file(const char* what, const char* path, const char* reason) {
    record("%s %s: %s", what, as_typed(path), reason);
}

void diagnosis_source(uint8_t drive, const char* source) {
    if (drive >= DRIVE_COUNT) return;
    snprintf(sources[drive], SOURCE_BYTES, "%s", source);
    last_source = drive;
}

void diagnosis_image(const char* path) { snprintf(image_path, sizeof image_path, "%s", as_typed(path)); }

void diagnose_drive(uint8_t drive, const char* what, const char* reason) {
    if (drive >= DRIVE_COUNT) return;
    record("%c: (%s): %s: %s", letter(drive), sources[drive], what, reason);
}

void diagnose_unmapped_drive(uint8_t drive) {
    char name[DRIVE_VARIABLE_BYTES];
    source_drive_variable(drive, name);
    record("%c: %s is not set (set it to the diskette image or device that %c: is)", letter(drive), name,
           letter(drive));
}

const char* drive_error_reason(uint16_t dos_error) {
    // errno still has to be that of the failed read, so this is called before anything else can
    // change it.
    if (dos_error == DOS_ERROR_READ_FAULT) return host_errno_reason(errno);
    if (dos_error == DOS_ERROR_GENERAL_FAILURE) return "it holds no FAT file system";
    return "its file system is damaged";
}

void host_print(const char* text) { host_write_standard(false, text, strlen(text)); }

void host_note_refused_argument(int index) { refused_argument = index; }

void diagnosis_write(uint8_t status) {
    // These two statuses print nothing, even when a message was recorded.
    if (status == EXIT_COMPLETED || status == EXIT_ESCAPE) return;
    const uint8_t drive = last_source;
    switch (status) {
    case EXIT_USAGE:
        record("no source drive given (qvtboot --help shows the usage)");
        break;
    case EXIT_INVALID_OPTION:
        // An index of -1, 0 or past the kept arguments shows as empty quotes.
        record("invalid option '%s' (qvtboot --help lists the options)",
               refused_argument > 0 && refused_argument < kept_count ? kept[refused_argument] : "");
        break;
    case EXIT_CANNOT_CREATE:
        // Only a path longer than the host takes is refused before the host sees it.
        record("cannot create the image: %s", host_errno_reason(ENAMETOOLONG));
        break;
    case EXIT_OUT_OF_MEMORY:
        record("out of memory");
        break;
    case EXIT_READ_ERROR:
        // Every read that fails is recorded where it fails: what is left is
        // a boot sector that was read and refused.
        if (drive < DRIVE_COUNT) {
            record("%c: (%s): no bootable diskette: the boot sector lacks 55 AA or its short jump", letter(drive),
                   sources[drive]);
        }
        break;
    case EXIT_DISK_FULL:
    case EXIT_WRITE_ERROR:
        record("cannot write %s", image_path);
        break;
    default:
        break;
    }
    // A status without a case above prints nothing unless a failure was recorded earlier.
    if (!recorded) return;
    // line holds at most LINE_BYTES - 1 characters; the prefix, the newline and the zero take 11
    // more, within the 16 added.
    char text[LINE_BYTES + 16];
    const int length = snprintf(text, sizeof text, "qvtboot: %s\n", line);
    if (length > 0) {
        host_write_standard(true, text, static_cast<size_t>(length) < sizeof text ? static_cast<size_t>(length)
                                                                                   : sizeof text - 1);
    }
}
