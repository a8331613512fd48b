// qvtimage verify: the image is whole, and with a source disk, equal to it.
//
// The source is read the way the capture reads it: as a DOS drive over the
// system's own FAT reader, with the same directory search and file reads.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commands.h"
#include "drive/drive.h"
#include "image/file_record.h"
#include "dos_text.h"
#include "host.h"
#include "image_checks.h"
#include "image_reader.h"
#include "messages.h"
#include "platform/disk.h"
#include "platform/files.h"

namespace {

constexpr const char* SOURCE_PATTERN = "*.*";
constexpr uint16_t SOURCE_READ_BYTES = 32768;

struct SourceFile {
    char name[FIND_NAME_BYTES];
    uint8_t record[FILE_RECORD_SIZE];  // the record the capture makes of it
};

// The record the capture makes of a search result, and the name it opens.
void record_from_search(const FindRecord& found, SourceFile* file) {
    memcpy(file->name, found.bytes + FIND_NAME, FIND_NAME_BYTES);
    file->name[FIND_NAME_BYTES - 1] = '\0';
    build_file_record(file->record, found);
}

// The source's root searched as the capture searches it. A search that fails
// ends like the end of the root, but leaves its reason in `error`: the root
// was then not read to its end, and nothing may be concluded from what is
// missing. A source with no FAT volume has no root to fail: that the image's
// files are not on it is a finding.
struct SourceSearch {
    Drive* drive;
    FindRecord found;
    bool first;
    int error;  // why the read failed, as the drive keeps it; 0 while none has
};

// True when an entry is in `found`.
bool search_step(SourceSearch* search, uint16_t status) {
    if (status != DOS_OK && !dos_search_ended(status, search->first) && search->drive->mount != FAT_NOT_FAT &&
        search->error == 0) {
        const int read_error = drive_read_error(search->drive);
        search->error = read_error != 0 ? read_error : EIO;
    }
    search->first = false;
    return status == DOS_OK;
}

bool search_first(SourceSearch* search, Drive* drive) {
    *search = SourceSearch{drive, {}, true, 0};
    return search_step(search, drive_find_first(drive, SOURCE_PATTERN, SEARCH_EVERY_FILE, &search->found));
}

bool search_next(SourceSearch* search) {
    return search_step(search, drive_find_next(search->drive, &search->found));
}

void compare_boot_sector(const Image& image, const Drive* drive, Findings* findings) {
    uint8_t sector[SECTOR_BYTES];
    if (drive_read_sectors(drive, 0, 1, sector) != 0) {
        finding(findings, "the source's boot sector cannot be read");
        return;
    }
    uint32_t differing = 0;
    uint32_t first = 0;
    for (uint32_t i = 0; i < SECTOR_BYTES; ++i) {
        if (sector[i] != image.header[HEADER_BOOT_SECTOR + i]) {
            if (differing == 0) {
                first = i;
            }
            differing++;
        }
    }
    if (differing > 0) {
        finding(findings, "boot sector: %u byte%s differ%s from the source's, the first at offset %u (image 0x%02X, source 0x%02X)",
                differing, differing == 1 ? "" : "s", differing == 1 ? "s" : "", first, image.header[HEADER_BOOT_SECTOR + first], sector[first]);
    }
}

// False when the names differ: the other fields belong to another file, and
// comparing them would only repeat the one fault.
bool compare_record(const ImageEntry& entry, const SourceFile& file, Findings* findings) {
    char name[ENTRY_NAME_UTF8_BYTES];
    char source_name[ENTRY_NAME_UTF8_BYTES];
    entry_name_utf8(entry.record, name);
    entry_name_utf8(file.record, source_name);
    if (memcmp(entry.record + RECORD_NAME, file.record + RECORD_NAME, RECORD_NAME_BYTES + RECORD_EXTENSION_BYTES) != 0) {
        finding(findings, "file %u is %s in the image but %s on the source", entry.index, name, source_name);
        return false;
    }
    const uint8_t attributes = entry.record[RECORD_ATTRIBUTES];
    const uint8_t source_attributes = file.record[RECORD_ATTRIBUTES];
    if (attributes != source_attributes) {
        char have[ATTRIBUTE_TEXT_BYTES];
        char want[ATTRIBUTE_TEXT_BYTES];
        attribute_text(attributes, have);
        attribute_text(source_attributes, want);
        finding(findings, "file %u (%s): attributes 0x%02X (%s) in the image, 0x%02X (%s) on the source", entry.index,
                name, attributes, have, source_attributes, want);
    }
    const uint16_t date = load_le16(entry.record + RECORD_DATE);
    const uint16_t time = load_le16(entry.record + RECORD_TIME);
    const uint16_t source_date = load_le16(file.record + RECORD_DATE);
    const uint16_t source_time = load_le16(file.record + RECORD_TIME);
    if (date != source_date || time != source_time) {
        char have_date[DATE_TEXT_BYTES], have_time[TIME_TEXT_BYTES];
        char want_date[DATE_TEXT_BYTES], want_time[TIME_TEXT_BYTES];
        date_text(date, have_date);
        time_text(time, have_time);
        date_text(source_date, want_date);
        time_text(source_time, want_time);
        finding(findings, "file %u (%s): changed %s %s in the image, %s %s on the source", entry.index, name,
                have_date, have_time, want_date, want_time);
    }
    const uint32_t source_size = load_le32(file.record + RECORD_SIZE);
    if (entry.size != source_size) {
        finding(findings, "file %u (%s): %u bytes in the image, %u on the source", entry.index, name, entry.size,
                source_size);
    }
    return true;
}

// Reads the source file through the FAT reader and compares every byte.
void compare_data(const Image& image, Drive* drive, const ImageEntry& entry, const SourceFile& file,
                  Findings* findings) {
    char name[ENTRY_NAME_UTF8_BYTES];
    entry_name_utf8(entry.record, name);
    DriveFile handle;
    const uint16_t opened = drive_file_open(drive, file.name, &handle);
    if (opened != DOS_OK) {
        finding(findings, "file %u (%s): the source's file cannot be opened (DOS error %u)", entry.index, name, opened);
        return;
    }
    static uint8_t buffer[SOURCE_READ_BYTES];
    static uint8_t stored[SOURCE_READ_BYTES];
    uint64_t position = 0;
    uint64_t differing = 0;
    uint64_t first = 0;
    uint8_t first_image = 0;
    uint8_t first_source = 0;
    bool read_failed = false;
    bool image_failed = false;
    for (;;) {
        uint16_t done = 0;
        if (drive_file_read(&handle, buffer, SOURCE_READ_BYTES, &done) != DOS_OK) {
            read_failed = true;
            break;
        }
        if (done == 0) {
            break;
        }
        // The image's bytes at the same place, as far as its size goes.
        const uint64_t comparable = position < entry.size ? entry.size - position : 0;
        const uint16_t count = comparable < done ? static_cast<uint16_t>(comparable) : done;
        if (count > 0 && !image_read(&image, entry.data_offset + position, stored, count)) {
            image_failed = true;
            break;
        }
        for (uint16_t i = 0; i < count; ++i) {
            if (buffer[i] != stored[i]) {
                if (differing == 0) {
                    first = position + i;
                    first_image = stored[i];
                    first_source = buffer[i];
                }
                differing++;
            }
        }
        position += done;
    }
    drive_file_close(&handle);
    if (image_failed) {
        finding(findings, "file %u (%s): the image cannot be read past byte %llu of the file: %s", entry.index, name,
                static_cast<unsigned long long>(position), tool_reason(errno));
        return;
    }
    if (read_failed) {
        finding(findings, "file %u (%s): the source's file cannot be read past byte %llu", entry.index, name,
                static_cast<unsigned long long>(position));
        return;
    }
    if (differing > 0) {
        finding(findings, "file %u (%s): %llu byte%s of data differ%s from the source's, the first at byte %llu (image 0x%02X, source 0x%02X)",
                entry.index, name, static_cast<unsigned long long>(differing), differing == 1 ? "" : "s",
                differing == 1 ? "s" : "",
                static_cast<unsigned long long>(first), first_image, first_source);
    }
    // A size that differs in the records is named already; here only a file
    // whose data does not match its own directory entry.
    const uint32_t listed = load_le32(file.record + RECORD_SIZE);
    if (position != listed) {
        finding(findings, "file %u (%s): the source's file holds %llu bytes, but its directory entry says %u",
                entry.index, name, static_cast<unsigned long long>(position), listed);
    }
}

// The names of one side, sorted, so that a file the side-by-side walk leaves
// without a partner can be told apart from one that only stands elsewhere.
// At most a root's worth of 11-byte names.
constexpr size_t NAME_FIELD_BYTES = RECORD_NAME_BYTES + RECORD_EXTENSION_BYTES;
struct NameTable {
    uint8_t* names = nullptr;  // count names of NAME_FIELD_BYTES each
    uint32_t count = 0;
    bool made = false;         // false: no table (no memory); every name counts as absent
};

int compare_names(const void* a, const void* b) {
    return memcmp(a, b, NAME_FIELD_BYTES);
}

void table_add(NameTable* table, uint32_t capacity, const uint8_t* record) {
    if (table->count < capacity) {
        memcpy(table->names + static_cast<size_t>(table->count) * NAME_FIELD_BYTES, record + RECORD_NAME,
               NAME_FIELD_BYTES);
        table->count++;
    }
}

void table_sort(NameTable* table) {
    qsort(table->names, table->count, NAME_FIELD_BYTES, compare_names);
    table->made = true;
}

void image_names(const Image& image, uint32_t file_count, NameTable* table) {
    table->names = static_cast<uint8_t*>(malloc(static_cast<size_t>(file_count) * NAME_FIELD_BYTES + 1));
    if (table->names == nullptr) {
        return;
    }
    ImageWalk walk;
    walk_start(&walk, image.size);
    ImageEntry entry;
    while (table->count < file_count && walk_next(&image, &walk, &entry) == WALK_ENTRY) {
        table_add(table, file_count, entry.record);
    }
    table_sort(table);
}

// A fresh search of the source's root, as the capture makes it; the error
// of its failure, or 0.
int source_names(Drive* drive, NameTable* table) {
    table->names = static_cast<uint8_t*>(malloc(static_cast<size_t>(MAX_DIRECTORY_ENTRIES) * NAME_FIELD_BYTES));
    if (table->names == nullptr) {
        return 0;
    }
    SourceSearch search;
    for (bool left = search_first(&search, drive); left; left = search_next(&search)) {
        SourceFile file;
        record_from_search(search.found, &file);
        table_add(table, MAX_DIRECTORY_ENTRIES, file.record);
    }
    table_sort(table);
    return search.error;
}

// The source's root read to its end once before any comparison, so that a
// root that cannot be read is the source's fault, said as such, and never a
// finding about the image. The error number of the failure, or 0.
int source_root_error(Drive* drive) {
    SourceSearch search;
    for (bool left = search_first(&search, drive); left; left = search_next(&search)) {
    }
    return search.error;
}

bool table_holds(const NameTable& table, const uint8_t* record) {
    return table.made && bsearch(record + RECORD_NAME, table.names, table.count, NAME_FIELD_BYTES, compare_names) != nullptr;
}

// Only a disk image file or a block device can be a source. The open does
// not block, so that a FIFO without a writer is refused, not waited for;
// the descriptor then blocks again for its reads. -1: the source cannot be
// used at all (reason on stderr).
int open_source(const char* source_path) {
    HostFileKind kind;
    uint64_t size = 0;
    const int fd = tool_open_read(source_path, true, &kind, &size);
    if (kind == HOST_FILE_UNOPENED) {
        complain("%s cannot open: %s", quoted_subject(source_path).text, tool_reason(errno));
        return -1;
    }
    if (kind == HOST_FILE_UNREAD) {
        complain("%s cannot read: %s", quoted_subject(source_path).text, tool_reason(errno));
        return -1;
    }
    if (kind != HOST_FILE_REGULAR && kind != HOST_FILE_DISK) {
        tool_close(fd);
        if (kind == HOST_FILE_DIRECTORY) {
            complain("%s is a directory, not a disk image or device", quoted_subject(source_path).text);
        } else {
            complain("%s not a disk image or device (a regular file or a block device)", quoted_subject(source_path).text);
        }
        return -1;
    }
    return fd;
}

// The source's root is searched once, side by side with the image's walk,
// as the capture searches it: each file is compared when the search reports
// it, and opened as the file the search has just found, with no walk of its
// own. The error number of a search of the root that failed on the way, or 0.
int compare_drive(const Image& image, const ImageSummary& summary, Drive* drive, Findings* findings) {
    compare_boot_sector(image, drive, findings);
    SourceSearch search;
    bool source_left = search_first(&search, drive);
    if (!source_left && summary.file_count > 0) {
        // One finding, not one per file: the source is no FAT disk at all, or
        // its root is empty.
        finding(findings, "the source has no root files that its FAT reader finds; the image has %u",
                summary.file_count);
        return search.error;
    }
    // Only the entries the check walked: a walk cut short has been named
    // already, and what lies behind the cut is not read.
    ImageWalk walk;
    walk_start(&walk, image.size);
    ImageEntry entry;
    uint32_t compared = 0;
    NameTable on_source;
    int names_error = 0;
    while (compared < summary.file_count && walk_next(&image, &walk, &entry) == WALK_ENTRY) {
        if (!source_left) {
            char name[ENTRY_NAME_UTF8_BYTES];
            entry_name_utf8(entry.record, name);
            // The source ran out first: the file may still stand earlier in
            // its root, behind a file the image lacks.
            if (on_source.names == nullptr) {
                names_error = source_names(drive, &on_source);
            }
            if (table_holds(on_source, entry.record)) {
                finding(findings, "file %u (%s) is on the source, but at another place in its root", entry.index,
                        name);
            } else {
                finding(findings, "file %u (%s) is not on the source", entry.index, name);
            }
        } else {
            SourceFile file;
            record_from_search(search.found, &file);
            if (compare_record(entry, file, findings)) {
                compare_data(image, drive, entry, file, findings);
            }
            source_left = search_next(&search);
        }
        compared++;
    }
    free(on_source.names);
    // Files behind a cut are not missing, only unreadable.
    NameTable in_image;
    for (uint32_t index = compared + 1; summary.whole && source_left; ++index) {
        SourceFile file;
        record_from_search(search.found, &file);
        char name[ENTRY_NAME_UTF8_BYTES];
        entry_name_utf8(file.record, name);
        if (in_image.names == nullptr) {
            image_names(image, summary.file_count, &in_image);
        }
        if (table_holds(in_image, file.record)) {
            finding(findings, "the source's file %u (%s) is in the image, but at another place", index, name);
        } else {
            finding(findings, "the source's file %u (%s) is missing from the image", index, name);
        }
        source_left = search_next(&search);
    }
    free(in_image.names);
    return search.error != 0 ? search.error : names_error;
}

// False: the source cannot be used at all (reason on stderr).
bool compare_with_source(const Image& image, const ImageSummary& summary, const char* source_path,
                         Findings* findings) {
    const int fd = open_source(source_path);
    if (fd < 0) {
        return false;
    }
    Drive drive;
    drive_open(&drive, fd);
    // Read before any comparison, so that a failing root is named before
    // any finding; a source that fails only later, on the second reading,
    // is named after the findings up to that point.
    int error = source_root_error(&drive);
    if (error == 0) {
        error = compare_drive(image, summary, &drive, findings);
    }
    if (error != 0) {
        complain("cannot read the root directory of %s: %s", quoted(source_path).text, tool_reason(error));
    }
    drive_close(&drive);
    return error == 0;
}

}  // namespace

int command_verify(const char* image_path, const char* source_path) {
    Image image;
    if (!image_load(image_path, &image)) {
        return STATUS_BAD_INPUT;
    }
    Findings findings{stdout, image_path, 0};
    ImageSummary summary;
    image_check(&image, &findings, &summary);
    if (source_path != nullptr && image.size >= IMAGE_HEADER_SIZE) {
        if (!compare_with_source(image, summary, source_path, &findings)) {
            image_unload(&image);
            return STATUS_BAD_INPUT;
        }
    }
    findings_close(&findings);
    image_unload(&image);
    if (findings.count > 0) {
        print_line(stdout, "%s: FAILED, %u finding%s", image_path, findings.count, findings.count == 1 ? "" : "s");
        return STATUS_FINDING;
    }
    print_line(stdout, "%s: OK, %u file%s, %llu bytes of data, %llu bytes in all%s%s", image_path, summary.file_count,
               summary.file_count == 1 ? "" : "s", static_cast<unsigned long long>(summary.data_bytes),
               static_cast<unsigned long long>(image.size), source_path != nullptr ? ", equal to " : "",
               source_path != nullptr ? source_path : "");
    return STATUS_OK;
}
