// qvtimage extract: the image's files, with their dates and times, and the
// boot sector as a file of its own. All of them or none: a failure removes
// what this run wrote.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commands.h"
#include "host/exact_io.h"
#include "host/stop_signals.h"
#include "dos_text.h"
#include "image_checks.h"
#include "image_reader.h"
#include "messages.h"
#include "platform/files.h"

namespace {

// Longer than any 8.3 name, so no file of the image can take it.
constexpr const char* BOOT_SECTOR_FILE = "boot_sector.bin";
constexpr mode_t NEW_FILE_MODE = 0666;
constexpr mode_t NEW_DIRECTORY_MODE = 0777;
constexpr mode_t WRITE_BITS = 0222;

constexpr unsigned TM_YEAR_BASE = 1900;
constexpr unsigned MAX_MONTH = 12;
constexpr unsigned MAX_DAY = 31;
constexpr unsigned MAX_HOUR = 23;
constexpr unsigned MAX_MINUTE = 59;
constexpr unsigned MAX_SECOND = 59;

// A DOS date and time (local time, as DOS keeps them) as a host time; false
// when the fields hold no real date or time.
bool dos_time_to_host(uint16_t date, uint16_t time, int64_t* seconds) {
    const DosStamp stamp = dos_stamp(date, time);
    if (stamp.month < 1 || stamp.month > MAX_MONTH || stamp.day < 1 || stamp.day > MAX_DAY ||
        stamp.hour > MAX_HOUR || stamp.minute > MAX_MINUTE || stamp.second > MAX_SECOND) {
        return false;
    }
    struct tm fields = {};
    fields.tm_year = static_cast<int>(stamp.year - TM_YEAR_BASE);
    fields.tm_mon = static_cast<int>(stamp.month - 1);
    fields.tm_mday = static_cast<int>(stamp.day);
    fields.tm_hour = static_cast<int>(stamp.hour);
    fields.tm_min = static_cast<int>(stamp.minute);
    fields.tm_sec = static_cast<int>(stamp.second);
    fields.tm_isdst = -1;
    const time_t host = mktime(&fields);
    if (host == static_cast<time_t>(-1)) {
        return false;
    }
    *seconds = static_cast<int64_t>(host);
    return true;
}

struct Extraction {
    const char* directory;
    int directory_fd;
    bool created_directory;
    char (*written)[ENTRY_NAME_UTF8_BYTES];  // names of the files made so far
    uint32_t written_count;
};

// A signal that ends the run (Ctrl-C, kill, a closed terminal) takes away
// what the run wrote, as a failure does: no cut file is left to pass for a
// whole one.
Extraction* volatile stopping_run = nullptr;
const char* volatile open_name = nullptr;  // made by this run, being written
volatile sig_atomic_t boot_sector_written = 0;
sigset_t ending_signals;  // the signals that take it away

void stop_on_signal(int signal_number) {
    Extraction* run = stopping_run;
    if (run != nullptr) {
        const char* name = open_name;
        if (name != nullptr) {
            unlinkat(run->directory_fd, name, 0);
        }
        for (uint32_t i = 0; i < run->written_count; ++i) {
            unlinkat(run->directory_fd, run->written[i], 0);
        }
        if (boot_sector_written) {
            unlinkat(run->directory_fd, BOOT_SECTOR_FILE, 0);
        }
        if (run->created_directory) {
            rmdir(run->directory);
        }
    }
    raise(signal_number);
}

void undo(Extraction* run) {
    for (uint32_t i = 0; i < run->written_count; ++i) {
        unlinkat(run->directory_fd, run->written[i], 0);
    }
    unlinkat(run->directory_fd, BOOT_SECTOR_FILE, 0);
    if (run->created_directory) {
        rmdir(run->directory);
    }
}

// Creates `name` in the directory, never over an existing file, and writes
// it whole: the boot sector when `entry` is null, else the entry's data with
// its date, time and read-only bit. False with the reason on stderr.
bool write_file(Extraction* run, const char* name, const Image& image, const ImageEntry* entry) {
    sigset_t previous;
    host_hold_signals(&ending_signals, &previous);
    const int fd = openat(run->directory_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          NEW_FILE_MODE);
    if (fd >= 0) {
        open_name = name;
    }
    host_release_signals(&previous);
    if (fd < 0) {
        complain("%s/%s: cannot create: %s", run->directory, name, strerror(errno));
        return false;
    }
    const bool dated = entry != nullptr;
    const uint8_t attributes = dated ? entry->record[RECORD_ATTRIBUTES] : 0;
    const uint16_t date = dated ? load_le16(entry->record + RECORD_DATE) : 0;
    const uint16_t time = dated ? load_le16(entry->record + RECORD_TIME) : 0;
    bool ok = dated ? entry_copy_to(&image, *entry, fd, 0)
                    : host_write_exact_at(fd, image.header + HEADER_BOOT_SECTOR, BOOT_SECTOR_SIZE, 0);
    if (ok && dated) {
        int64_t seconds = 0;
        if (dos_time_to_host(date, time, &seconds)) {
            struct timespec times[2];
            times[0].tv_sec = static_cast<time_t>(seconds);
            times[0].tv_nsec = 0;
            times[1] = times[0];
            ok = futimens(fd, times) == 0;
        }
    }
    if (ok && (attributes & ATTRIBUTE_READ_ONLY)) {
        struct stat status;
        ok = fstat(fd, &status) == 0 && fchmod(fd, status.st_mode & ~WRITE_BITS & 07777) == 0;
    }
    const int saved = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
    } else {
        errno = saved;
    }
    if (!ok) {
        complain("%s/%s: cannot write: %s", run->directory, name, strerror(errno));
        unlinkat(run->directory_fd, name, 0);
        open_name = nullptr;
    }
    // A whole file stays open_name until its caller has counted it.
    return ok;
}

bool open_directory(Extraction* run) {
    if (mkdir(run->directory, NEW_DIRECTORY_MODE) == 0) {
        run->created_directory = true;
    } else if (errno != EEXIST) {
        complain("%s: cannot create the directory: %s", run->directory, strerror(errno));
        return false;
    }
    run->directory_fd = open(run->directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (run->directory_fd < 0) {
        complain("%s: not a directory that can be written: %s", run->directory, strerror(errno));
        if (run->created_directory) {
            rmdir(run->directory);
        }
        return false;
    }
    return true;
}

// Nothing is written over: every name must be free before the first write.
bool names_free(const Image& image, Extraction* run) {
    struct stat status;
    if (fstatat(run->directory_fd, BOOT_SECTOR_FILE, &status, AT_SYMLINK_NOFOLLOW) == 0) {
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
        if (fstatat(run->directory_fd, name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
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
    host_ending_signals(&ending_signals);
    host_catch_signals(&ending_signals, stop_on_signal);
    if (!write_file(run, BOOT_SECTOR_FILE, image, nullptr)) {
        stopping_run = nullptr;
        return false;
    }
    sigset_t previous;
    host_hold_signals(&ending_signals, &previous);
    boot_sector_written = 1;
    open_name = nullptr;
    host_release_signals(&previous);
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
        host_hold_signals(&ending_signals, &previous);
        run->written_count++;
        open_name = nullptr;
        host_release_signals(&previous);
    }
    // Every file is whole: a signal from here on takes nothing away.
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
    Extraction run{directory, -1, false, nullptr, 0};
    bool ok = open_directory(&run);
    if (ok) {
        ok = extract_all(image, summary, &run);
        if (!ok && run.created_directory) {
            rmdir(directory);
        }
        close(run.directory_fd);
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
