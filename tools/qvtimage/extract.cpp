// qvtimage extract: the image's files, with their dates and times, the boot
// sector as a file of its own, and the list of the files in image order
// (file_list.h) from which create makes the image again. All of them or
// none: a failure removes what this run wrote.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "commands.h"
#include "host/exact_io.h"
#include "host/stop_lock.h"
#include "dos_text.h"
#include "file_list.h"
#include "host.h"
#include "image_checks.h"
#include "image_reader.h"
#include "messages.h"
#include "platform/files.h"

namespace {

// Written before the image's files, in this order.
constexpr const char* SIDE_FILES[] = {BOOT_SECTOR_FILE, FILE_LIST_NAME};
constexpr uint8_t SIDE_FILE_COUNT = sizeof SIDE_FILES / sizeof SIDE_FILES[0];
constexpr unsigned MAX_MONTH = 12;
constexpr unsigned MAX_DAY = 31;
constexpr unsigned MAX_HOUR = 23;
constexpr unsigned MAX_MINUTE = 59;
constexpr unsigned MAX_SECOND = 59;

// A DOS date and time (local time, as DOS keeps them); false when the fields
// hold no real date or time.
bool real_stamp(const DosStamp& stamp) {
    return stamp.month >= 1 && stamp.month <= MAX_MONTH && stamp.day >= 1 && stamp.day <= MAX_DAY &&
           stamp.hour <= MAX_HOUR && stamp.minute <= MAX_MINUTE && stamp.second <= MAX_SECOND;
}

struct Extraction {
    const char* directory;
    bool created_directory;
    char (*written)[ENTRY_NAME_UTF8_BYTES];  // names of the files made so far
    uint32_t written_count;
};

// A stop of the run (Ctrl-C, kill, a closed terminal) takes away what the
// run wrote, as a failure does: no cut file is left to pass for a whole one.
Extraction* volatile stopping_run = nullptr;
volatile uint8_t side_files_written = 0;

// Removes the whole files this run has written.
void undo(Extraction* run) {
    for (uint32_t i = 0; i < run->written_count; ++i) {
        tool_remove_name(run->written[i]);
    }
    for (uint8_t i = 0; i < side_files_written; ++i) {
        tool_remove_name(SIDE_FILES[i]);
    }
}

void clean_up_on_stop() {
    Extraction* run = stopping_run;
    if (run != nullptr) {
        tool_remove_beside();  // the file being written
        undo(run);
        if (run->created_directory) {
            tool_remove_directory(run->directory);
        }
    }
}

// Writes `name` in the directory whole, beside its name, and puts it in
// place, never over an existing file: `count` bytes when `entry` is null,
// else the entry's data with its date, time and read-only bit. A file cut
// short never has the name. False with the reason on stderr.
bool write_file(Extraction* run, const char* name, const Image& image, const ImageEntry* entry, const void* bytes,
                size_t count) {
    const int fd = tool_create_beside_in_directory(name);
    if (fd < 0) {
        complain("%s: cannot create: %s", quoted(run->directory, name).text, tool_reason(errno));
        return false;
    }
    const bool dated = entry != nullptr;
    const uint8_t attributes = dated ? entry->record[RECORD_ATTRIBUTES] : 0;
    const uint16_t date = dated ? load_le16(entry->record + RECORD_DATE) : 0;
    const uint16_t time = dated ? load_le16(entry->record + RECORD_TIME) : 0;
    bool ok = dated ? entry_copy_to(&image, *entry, nullptr, fd, 0) : os_write_exact_at(fd, bytes, count, 0);
    const DosStamp stamp = dos_stamp(date, time);
    if (ok && dated && real_stamp(stamp)) {
        ok = tool_set_file_time(fd, stamp);
    }
    if (ok && (attributes & ATTRIBUTE_READ_ONLY)) {
        ok = tool_make_read_only(fd);
    }
    const int saved = errno;
    if (!tool_close(fd) && ok) {
        ok = false;
    } else {
        errno = saved;
    }
    if (!ok) {
        complain("%s: cannot write: %s", quoted(run->directory, name).text, tool_reason(errno));
    }
    // The file is counted as it gets its name, so a stop takes it away.
    os_hold_stop();
    const bool placed = ok && tool_put_name_in_place(name);
    const int place_error = errno;
    if (placed && entry == nullptr) {
        side_files_written = static_cast<uint8_t>(side_files_written + 1);
    } else if (placed) {
        run->written_count++;
    }
    tool_remove_beside();
    os_release_stop();
    if (ok && !placed) {
        complain("%s: cannot put the file in place: %s", quoted(run->directory, name).text, tool_reason(place_error));
    }
    return placed;
}

bool open_directory(Extraction* run) {
    if (!tool_make_directory(run->directory, &run->created_directory)) {
        complain("%s: cannot create the directory: %s", quoted(run->directory).text, tool_reason(errno));
        return false;
    }
    if (!tool_enter_directory(run->directory)) {
        complain("%s: not a directory that can be written: %s", quoted(run->directory).text, tool_reason(errno));
        if (run->created_directory) {
            tool_remove_directory(run->directory);
        }
        return false;
    }
    return true;
}

// The list of the checked entries, on the heap; its length in *length.
char* list_text(const Image& image, const ImageSummary& summary, size_t* length) {
    char* text = static_cast<char*>(
        malloc(FILE_LIST_OPENING_BYTES + static_cast<size_t>(summary.file_count) * FILE_LIST_LINE_BYTES));
    if (text == nullptr) {
        return nullptr;
    }
    *length = file_list_opening(image.header[HEADER_BOOT_TYPE], text);
    ImageWalk walk;
    walk_start(&walk, image.size);
    ImageEntry entry;
    for (uint32_t n = 0; n < summary.file_count && walk_next(&image, &walk, &entry) == WALK_ENTRY; ++n) {
        *length += file_list_line(entry.record, text + *length);
    }
    return text;
}

// The boot sector and the list, before the files.
bool write_side_files(Extraction* run, const Image& image, const ImageSummary& summary) {
    size_t list_length = 0;
    char* list = list_text(image, summary, &list_length);
    if (list == nullptr) {
        complain("out of memory");
        return false;
    }
    const void* contents[SIDE_FILE_COUNT] = {image.header + HEADER_BOOT_SECTOR, list};
    const size_t lengths[SIDE_FILE_COUNT] = {SECTOR_BYTES, list_length};
    bool ok = true;
    for (uint8_t i = 0; ok && i < SIDE_FILE_COUNT; ++i) {
        ok = write_file(run, SIDE_FILES[i], image, nullptr, contents[i], lengths[i]);
    }
    free(list);
    if (!ok) {
        undo(run);
    }
    return ok;
}

// Nothing is written over: every name must be free before the first write.
bool names_free(const Image& image, Extraction* run) {
    for (const char* side_file : SIDE_FILES) {
        if (tool_name_taken(side_file)) {
            complain("%s already exists; extract writes only new files", quoted(run->directory, side_file).text);
            return false;
        }
    }
    ImageWalk walk;
    walk_start(&walk, image.size);
    ImageEntry entry;
    while (walk_next(&image, &walk, &entry) == WALK_ENTRY) {
        char name[ENTRY_NAME_UTF8_BYTES];
        entry_name_utf8(entry.record, name);
        if (tool_name_taken(name)) {
            complain("%s already exists; extract writes only new files", quoted(run->directory, name).text);
            return false;
        }
    }
    return true;
}

bool extract_all(const Image& image, const ImageSummary& summary, Extraction* run) {
    if (!names_free(image, run)) {
        return false;
    }
    run->written = static_cast<char (*)[ENTRY_NAME_UTF8_BYTES]>(
        malloc(sizeof(run->written[0]) * (summary.file_count > 0 ? summary.file_count : 1)));
    if (run->written == nullptr) {
        complain("out of memory");
        return false;
    }
    stopping_run = run;
    tool_clean_up_on_stop(clean_up_on_stop);
    if (!write_side_files(run, image, summary)) {
        stopping_run = nullptr;
        return false;
    }
    ImageWalk walk;
    walk_start(&walk, image.size);
    ImageEntry entry;
    // The checked entries only: the file may change behind the check.
    while (run->written_count < summary.file_count && walk_next(&image, &walk, &entry) == WALK_ENTRY) {
        char* name = run->written[run->written_count];
        entry_name_utf8(entry.record, name);
        if (!write_file(run, name, image, &entry, nullptr, 0)) {
            undo(run);
            stopping_run = nullptr;
            return false;
        }
    }
    // Every file is whole: a stop from here on takes nothing away.
    stopping_run = nullptr;
    return true;
}

}  // namespace

int command_extract(const char* image_path, const char* directory) {
    Image image;
    ImageSummary summary;
    if (!image_open_checked(image_path, &image, &summary)) {
        return STATUS_BAD_INPUT;
    }
    Extraction run{directory, false, nullptr, 0};
    bool ok = open_directory(&run);
    if (ok) {
        ok = extract_all(image, summary, &run);
        tool_leave_directory();
        if (!ok && run.created_directory) {
            tool_remove_directory(directory);
        }
    }
    free(run.written);
    image_unload(&image);
    if (!ok) {
        complain("%s: nothing extracted", quoted(image_path).text);
        return STATUS_BAD_INPUT;
    }
    print_line(stdout, "%s: %u file%s, %s (the boot sector) and %s (their order)", directory,
               summary.file_count, summary.file_count == 1 ? "" : "s", BOOT_SECTOR_FILE, FILE_LIST_NAME);
    return STATUS_OK;
}
