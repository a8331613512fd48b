// qvtimage extract: the image's files, with their dates and times, and the
// boot sector as a file of its own. All of them or none: a failure removes
// what this run wrote.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "commands.h"
#include "host/exact_io.h"
#include "dos_text.h"
#include "host.h"
#include "image_checks.h"
#include "image_reader.h"
#include "messages.h"
#include "platform/files.h"

namespace {

// Longer than any 8.3 name, so no file of the image can take it.
constexpr const char* BOOT_SECTOR_FILE = "boot_sector.bin";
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
const char* volatile open_name = nullptr;  // made by this run, being written
volatile bool boot_sector_written = false;

// Removes the whole files this run has written.
void undo(Extraction* run) {
    for (uint32_t i = 0; i < run->written_count; ++i) {
        host_remove_name(run->written[i]);
    }
    if (boot_sector_written) {
        host_remove_name(BOOT_SECTOR_FILE);
    }
}

void clean_up_on_stop() {
    Extraction* run = stopping_run;
    if (run != nullptr) {
        const char* name = open_name;
        if (name != nullptr) {
            host_remove_name(name);
        }
        undo(run);
        if (run->created_directory) {
            host_remove_directory(run->directory);
        }
    }
}

// Creates `name` in the directory, never over an existing file, and writes
// it whole: the boot sector when `entry` is null, else the entry's data with
// its date, time and read-only bit. False with the reason on stderr.
bool write_file(Extraction* run, const char* name, const Image& image, const ImageEntry* entry) {
    host_hold_stop();
    const int fd = host_create_new(name);
    if (fd >= 0) {
        open_name = name;
    }
    host_release_stop();
    if (fd < 0) {
        complain("%s/%s: cannot create: %s", run->directory, name, host_reason(errno));
        return false;
    }
    const bool dated = entry != nullptr;
    const uint8_t attributes = dated ? entry->record[RECORD_ATTRIBUTES] : 0;
    const uint16_t date = dated ? load_le16(entry->record + RECORD_DATE) : 0;
    const uint16_t time = dated ? load_le16(entry->record + RECORD_TIME) : 0;
    bool ok = dated ? entry_copy_to(&image, *entry, fd, 0)
                    : host_write_exact_at(fd, image.header + HEADER_BOOT_SECTOR, BOOT_SECTOR_SIZE, 0);
    const DosStamp stamp = dos_stamp(date, time);
    if (ok && dated && real_stamp(stamp)) {
        ok = host_set_file_time(fd, stamp);
    }
    if (ok && (attributes & ATTRIBUTE_READ_ONLY)) {
        ok = host_make_read_only(fd);
    }
    const int saved = errno;
    if (!host_close(fd) && ok) {
        ok = false;
    } else {
        errno = saved;
    }
    if (!ok) {
        complain("%s/%s: cannot write: %s", run->directory, name, host_reason(errno));
        host_remove_name(name);
        open_name = nullptr;
    }
    // A whole file stays open_name until its caller has counted it.
    return ok;
}

bool open_directory(Extraction* run) {
    if (!host_make_directory(run->directory, &run->created_directory)) {
        complain("%s: cannot create the directory: %s", run->directory, host_reason(errno));
        return false;
    }
    if (!host_enter_directory(run->directory)) {
        complain("%s: not a directory that can be written: %s", run->directory, host_reason(errno));
        if (run->created_directory) {
            host_remove_directory(run->directory);
        }
        return false;
    }
    return true;
}

// Nothing is written over: every name must be free before the first write.
bool names_free(const Image& image, Extraction* run) {
    if (host_name_taken(BOOT_SECTOR_FILE)) {
        complain("%s/%s already exists; extract writes only new files", run->directory,
                 BOOT_SECTOR_FILE);
        return false;
    }
    ImageWalk walk;
    walk_start(&walk, image.size);
    ImageEntry entry;
    while (walk_next(&image, &walk, &entry) == WALK_ENTRY) {
        char name[ENTRY_NAME_UTF8_BYTES];
        entry_name_utf8(entry.record, name);
        if (host_name_taken(name)) {
            complain("%s/%s already exists; extract writes only new files", run->directory, name);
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
    host_clean_up_on_stop(clean_up_on_stop);
    if (!write_file(run, BOOT_SECTOR_FILE, image, nullptr)) {
        stopping_run = nullptr;
        return false;
    }
    host_hold_stop();
    boot_sector_written = true;
    open_name = nullptr;
    host_release_stop();
    ImageWalk walk;
    walk_start(&walk, image.size);
    ImageEntry entry;
    // The checked entries only: the file may change behind the check.
    while (run->written_count < summary.file_count && walk_next(&image, &walk, &entry) == WALK_ENTRY) {
        char* name = run->written[run->written_count];
        entry_name_utf8(entry.record, name);
        if (!write_file(run, name, image, &entry)) {
            undo(run);
            stopping_run = nullptr;
            return false;
        }
        host_hold_stop();
        run->written_count++;
        open_name = nullptr;
        host_release_stop();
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
        host_leave_directory();
        if (!ok && run.created_directory) {
            host_remove_directory(directory);
        }
    }
    free(run.written);
    image_unload(&image);
    if (!ok) {
        complain("%s: nothing extracted", image_path);
        return STATUS_BAD_INPUT;
    }
    print_line(stdout, "%s: %u file%s and %s (the boot sector)", directory, summary.file_count,
               summary.file_count == 1 ? "" : "s", BOOT_SECTOR_FILE);
    return STATUS_OK;
}
