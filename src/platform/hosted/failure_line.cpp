#include "platform/hosted/failure_line.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/standard_streams.h"
#include "platform_limits.h"
#include "settings/exit_status.h"
#include "text/utf8.h"

namespace {

constexpr size_t PATH_BYTES = 3 * 4096;  // a long host path in UTF-8
constexpr size_t QUOTED_BYTES = utf8_quoted_room(PATH_BYTES / 4);  // cut with "..." past it
constexpr size_t LINE_BYTES = 2 * QUOTED_BYTES + 512;              // two names and a reason
constexpr size_t KEPT_BYTES = 32 * 1024;  // far more than a command line of this program holds
constexpr int MOST_KEPT = 64;
constexpr uint8_t NO_DRIVE = 0xFF;
constexpr char FIRST_LETTER = 'A';
constexpr char LAST_LETTER = 'Z';

char line[LINE_BYTES];
bool recorded = false;
uint8_t source_drive = NO_DRIVE;  // the drive whose source was opened
char source[QUOTED_BYTES];        // quoted
char image_path[QUOTED_BYTES];    // the image the run began, quoted

char kept_text[KEPT_BYTES];
const char* kept[MOST_KEPT];
int kept_count = 0;
int refused_argument = -1;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_but_case(const char* a, const char* b) {
    for (; *a != '\0' && lower(*a) == lower(*b); ++a, ++b) {
    }
    return *a == '\0' && *b == '\0';
}

// The text as the user typed it, when an argument gave it.
const char* as_typed(const char* text) {
    for (int i = 1; i < kept_count; ++i) {
        if (same_but_case(kept[i], text)) return kept[i];
    }
    return text;
}

// A name quoted for the line.
struct Quoted {
    char text[QUOTED_BYTES];
};
// Where '\\' separates directories, a path keeps its backslashes as they stand.
constexpr unsigned QUOTE_PATHS = DIRECTORY_SEPARATOR == '\\' ? QUOTE_BACKSLASH_PLAIN : QUOTE_WHEN_NEEDED;

Quoted quoted(const char* name, unsigned flags = QUOTE_PATHS) {
    Quoted q;
    utf8_quote_name(name, flags, q.text, sizeof q.text);
    return q;
}

__attribute__((format(printf, 1, 2))) void record(const char* format, ...) {
    if (recorded) return;
    recorded = true;
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
}

// "A:" as the user typed the drive, quoted when its first byte needs it.
Quoted drive_name(uint8_t drive) {
    const char text[] = {static_cast<char>(FIRST_LETTER + drive), ':', '\0'};
    return quoted(text);
}

// The line's opening for the run's drive: "A: (/dev/fd0)".
void record_drive(uint8_t drive, const char* rest) {
    const Quoted name = drive_name(drive);
    if (drive == source_drive) {
        record("%s (%s): %s", name.text, source, rest);
    } else {
        record("%s: %s", name.text, rest);
    }
}

}  // namespace

void diagnosis_keep_arguments(int count, char* const* arguments) {
    size_t used = 0;
    kept_count = 0;
    for (int i = 0; i < count && i < MOST_KEPT; ++i) {
        const size_t length = strlen(arguments[i]);
        if (used + length + 1 > KEPT_BYTES) break;
        memcpy(kept_text + used, arguments[i], length + 1);
        kept[kept_count++] = kept_text + used;
        used += length + 1;
    }
}

void diagnose_file(const char* what, const char* path, const char* reason) {
    record("%s %s: %s", what, quoted(as_typed(path)).text, reason);
}

void diagnosis_source(uint8_t drive, const char* path) {
    source_drive = drive;
    utf8_quote_name(path, QUOTE_PATHS, source, sizeof source);
}

void diagnosis_image(const char* path) { utf8_quote_name(as_typed(path), QUOTE_PATHS, image_path, sizeof image_path); }

void diagnose_drive(uint8_t drive, const char* what, const char* name, const char* reason) {
    char rest[QUOTED_BYTES + 512];
    if (name != nullptr) {
        snprintf(rest, sizeof rest, "%s %s: %s", what, quoted(name).text, reason);
    } else {
        snprintf(rest, sizeof rest, "%s: %s", what, reason);
    }
    record_drive(drive, rest);
}

void diagnose_unmapped_drive(uint8_t drive, const char* variable) {
    const Quoted name = drive_name(drive);
    record("%s %s is not set (set it to the diskette image or device that %s is)", name.text, variable, name.text);
}

void diagnose_not_a_drive(uint8_t drive) {
    record("%s is not a drive (a drive is a letter, %c: to %c:)", drive_name(drive).text, FIRST_LETTER, LAST_LETTER);
}

void host_print(const char* text) { host_write_standard(false, text, strlen(text)); }

void host_note_refused_argument(int index) { refused_argument = index; }

void diagnosis_write(uint8_t status) {
    const ExitStatusText* entry = exit_status_text(status);
    if (entry == nullptr || entry->reason == nullptr) return;
    switch (status) {
    case EXIT_INVALID_OPTION:
        record("%s %s (qvtboot --help lists the options)", entry->reason,
               quoted(refused_argument > 0 && refused_argument < kept_count ? kept[refused_argument] : "", QUOTE_ALWAYS)
                   .text);
        break;
    case EXIT_CANNOT_CREATE:
        // Only a path longer than the host takes is refused before the host sees it.
        record("%s: %s", entry->reason, host_errno_reason(ENAMETOOLONG));
        break;
    case EXIT_READ_ERROR:
        // Every read that fails is recorded where it fails: what is left is
        // a boot sector that was read and refused.
        if (source_drive != NO_DRIVE) record_drive(source_drive, entry->reason);
        break;
    case EXIT_DISK_FULL:
    case EXIT_WRITE_ERROR:
        record("%s %s", entry->reason, image_path);
        break;
    default:
        record("%s", entry->reason);
        break;
    }
    if (!recorded) return;
    char text[LINE_BYTES + 16];
    const int length = snprintf(text, sizeof text, "qvtboot: %s\n", line);
    if (length > 0) {
        host_write_standard(true, text, static_cast<size_t>(length) < sizeof text ? static_cast<size_t>(length)
                                                                                   : sizeof text - 1);
    }
}
