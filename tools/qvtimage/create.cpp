// qvtimage create: the boot image that a capture of a diskette would make,
// from a directory as extract writes it: boot_sector.bin, the list of the
// files in image order (file_list.h) and the files. Each record is built as
// the capture builds it from a directory search (image/file_record.h), from
// the list's line and the file's size.
//
// Everything is checked before anything is written: the list, the boot
// sector, every file, and that the files fit the diskette the boot sector
// describes. The image is then written to a hidden temporary file beside its
// name and put in place only when whole and flushed, so a failure or a stop
// leaves nothing.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "commands.h"
#include "diskette_fit.h"
#include "dos_text.h"
#include "fat/boot_params.h"
#include "fat/diskette_builder.h"
#include "file_list.h"
#include "host.h"
#include "host/exact_io.h"
#include "host/stop_lock.h"
#include "image/boot_sector_rule.h"
#include "image/file_record.h"
#include "image_checks.h"
#include "messages.h"
#include "new_file.h"

namespace {

// A list of as many files as a root holds is a few MiB; a larger file is
// no list that extract wrote.
constexpr uint64_t MAX_LIST_BYTES = 16u << 20;
constexpr uint64_t MAX_FILE_BYTES = 0xFFFFFFFFu;  // the record's 32-bit size
constexpr size_t PIECE_BYTES = 1 << 16;
constexpr char LINE_FEED = '\n';

struct ListedFile {
    FindRecord found;  // the list's line, and the file's size
};

struct Creation {
    const char* directory;
    char* list_path;
    char* boot_sector_path;
    char* list;           // the list's text
    size_t list_length;
    uint8_t boot_type;
    uint8_t header[IMAGE_HEADER_SIZE];
    ListedFile* files;
    uint32_t file_count;
    uint64_t data_bytes;
};

uint8_t piece[PIECE_BYTES];

// `directory`/`name` on the heap; nullptr when out of memory.
char* path_in(const char* directory, const char* name) {
    const size_t a = strlen(directory);
    const size_t b = strlen(name);
    const bool slash = a > 0 && directory[a - 1] != '/';
    char* path = static_cast<char*>(malloc(a + slash + b + 1));
    if (path != nullptr) {
        memcpy(path, directory, a);
        if (slash) {
            path[a] = '/';
        }
        memcpy(path + a + slash, name, b + 1);
    }
    return path;
}

// Opens a regular file for reading; -1 with the reason on stderr.
int open_regular(const char* path, uint64_t* size) {
    HostFileKind kind;
    const int fd = tool_open_read(path, true, &kind, size);
    if (kind == HOST_FILE_UNOPENED) {
        complain("%s: cannot open: %s", quoted(path).text, tool_reason(errno));
        return -1;
    }
    if (kind == HOST_FILE_UNREAD) {
        complain("%s: cannot read: %s", quoted(path).text, tool_reason(errno));
        return -1;
    }
    if (kind != HOST_FILE_REGULAR) {
        complain("%s: not a regular file", quoted(path).text);
        tool_close(fd);
        return -1;
    }
    return fd;
}

// The whole of a small regular file, on the heap, at most `limit` bytes.
bool read_small_file(const char* path, uint64_t limit, char** text, size_t* length) {
    uint64_t size = 0;
    const int fd = open_regular(path, &size);
    if (fd < 0) {
        return false;
    }
    if (size > limit) {
        complain("%s: %llu bytes, more than extract ever writes there", quoted(path).text, static_cast<unsigned long long>(size));
        tool_close(fd);
        return false;
    }
    *text = static_cast<char*>(malloc(size > 0 ? static_cast<size_t>(size) : 1));
    if (*text == nullptr) {
        complain("out of memory");
        tool_close(fd);
        return false;
    }
    const bool read = os_read_exact_at(fd, *text, static_cast<size_t>(size), 0);
    if (!read) {
        complain("%s: cannot read: %s", quoted(path).text, tool_reason(errno));
    }
    tool_close(fd);
    *length = static_cast<size_t>(size);
    return read;
}

bool add_file(Creation* c, const FindRecord& found, uint32_t* room) {
    if (c->file_count == *room) {
        const uint32_t more = *room == 0 ? 64 : *room * 2;
        auto* grown = static_cast<ListedFile*>(realloc(c->files, sizeof(ListedFile) * more));
        if (grown == nullptr) {
            complain("out of memory");
            return false;
        }
        c->files = grown;
        *room = more;
    }
    c->files[c->file_count].found = found;
    c->file_count++;
    return true;
}

// The boot type and the files, line by line.
bool read_list(Creation* c) {
    if (!read_small_file(c->list_path, MAX_LIST_BYTES, &c->list, &c->list_length)) {
        return false;
    }
    bool typed = false;
    uint32_t room = 0;
    uint32_t number = 0;
    size_t at = 0;
    while (at < c->list_length) {
        const char* start = c->list + at;
        const void* end = memchr(start, LINE_FEED, c->list_length - at);
        const size_t length = end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - start)
                                             : c->list_length - at;
        at += length + 1;
        number++;
        ListLine line;
        file_list_read_line(start, length, &line);
        if (line.kind == LIST_LINE_FAULT) {
            complain("%s: line %u: %s", quoted(c->list_path).text, number, line.fault);
            return false;
        }
        if (line.kind == LIST_LINE_BOOT_TYPE) {
            if (typed) {
                complain("%s: line %u: a second boot-type line", quoted(c->list_path).text, number);
                return false;
            }
            typed = true;
            c->boot_type = line.boot_type;
        } else if (line.kind == LIST_LINE_FILE) {
            if (c->file_count == MAX_DIRECTORY_ENTRIES) {
                complain("%s: line %u: more than %u files, more than a FAT root directory holds and a capture "
                         "writes", quoted(c->list_path).text, number, MAX_DIRECTORY_ENTRIES);
                return false;
            }
            if (!add_file(c, line.found, &room)) {
                return false;
            }
        }
    }
    if (!typed) {
        complain("%s: no boot-type line (boot-type standard or boot-type extended)", quoted(c->list_path).text);
        return false;
    }
    return true;
}

// The header: the boot sector, which must be one that a capture takes.
bool read_boot_sector(Creation* c) {
    char* sector = nullptr;
    size_t length = 0;
    if (!read_small_file(c->boot_sector_path, SECTOR_BYTES, &sector, &length)) {
        return false;
    }
    bool ok = false;
    if (length != SECTOR_BYTES) {
        complain("%s: %llu bytes; a boot sector has %u", quoted(c->boot_sector_path).text, static_cast<unsigned long long>(length),
                 SECTOR_BYTES);
    } else {
        memcpy(c->header + HEADER_BOOT_SECTOR, sector, SECTOR_BYTES);
        const uint8_t* s = c->header + HEADER_BOOT_SECTOR;
        if (!boot_signature_present(s)) {
            complain("%s: bytes 510-511 are %02X %02X, not the boot signature 55 AA; no capture takes such a "
                     "sector", quoted(c->boot_sector_path).text, s[SECTOR_SIGNATURE], s[SECTOR_SIGNATURE + 1]);
        } else if (!boot_jump_short(s)) {
            complain("%s: byte 0 is 0x%02X, not the short jump 0x%02X; no capture takes such a sector", quoted(c->boot_sector_path).text, s[SECTOR_JUMP], SHORT_JUMP);
        } else if (boot_jump_refused(s)) {
            complain("%s: the jump's displacement (byte 1) is 0x%02X, which no bootable sector has", quoted(c->boot_sector_path).text, REFUSED_DISPLACEMENT);
        } else {
            ok = true;
        }
    }
    c->header[HEADER_BOOT_TYPE] = c->boot_type;
    free(sector);
    return ok;
}

// The path of a listed file in the directory, on the heap.
char* listed_path(const Creation& c, const ListedFile& file) {
    char name[ENTRY_NAME_UTF8_BYTES];
    text_to_utf8(file.found.bytes + FIND_NAME, found_name_length(file.found), name, sizeof name);
    char* path = path_in(c.directory, name);
    if (path == nullptr) {
        complain("out of memory");
    }
    return path;
}

// The file's size into its find record.
bool check_file(const Creation& c, ListedFile* file) {
    char* path = listed_path(c, *file);
    if (path == nullptr) {
        return false;
    }
    uint64_t size = 0;
    const int fd = open_regular(path, &size);
    bool ok = fd >= 0;
    if (ok) {
        tool_close(fd);
    }
    if (ok && size > MAX_FILE_BYTES) {
        complain("%s: %llu bytes, more than a record's size field holds", quoted(path).text, static_cast<unsigned long long>(size));
        ok = false;
    }
    free(path);
    store_le32(file->found.bytes + FIND_SIZE, ok ? static_cast<uint32_t>(size) : 0);
    return ok;
}

// No name twice in the list.
bool check_names(const Creation& c) {
    NameKey* keys = static_cast<NameKey*>(malloc(sizeof(NameKey) * (c.file_count > 0 ? c.file_count : 1)));
    if (keys == nullptr) {
        complain("out of memory");
        return false;
    }
    for (uint32_t i = 0; i < c.file_count; ++i) {
        uint8_t record[FILE_RECORD_SIZE];
        build_file_record(record, c.files[i].found);
        name_key(record, i + 1, &keys[i]);
    }
    Findings findings{stderr, c.list_path, 0};
    check_names_differ(keys, c.file_count, &findings);
    findings_close(&findings);
    free(keys);
    return findings.count == 0;
}

// No name twice, each file's size, and room for them all on the diskette.
bool check_files(Creation* c) {
    if (!check_names(*c)) {
        return false;
    }
    for (uint32_t i = 0; i < c->file_count; ++i) {
        if (!check_file(*c, &c->files[i])) {
            return false;
        }
        c->data_bytes += load_le32(c->files[i].found.bytes + FIND_SIZE);
    }
    BootParams params;
    read_boot_params(c->header + HEADER_BOOT_SECTOR, &params);
    uint64_t clusters = 0;
    if (diskette_geometry_fault(params) == DISKETTE_GEOMETRY_OK) {
        for (uint32_t i = 0; i < c->file_count; ++i) {
            clusters += diskette_file_clusters(params, load_le32(c->files[i].found.bytes + FIND_SIZE));
        }
    }
    return diskette_fits(c->boot_sector_path, "create", "images of FAT12 diskettes", params, c->file_count,
                         clusters);
}

enum CopyOutcome : uint8_t {
    COPIED,
    SOURCE_FAILED,  // said on stderr
    IMAGE_FAILED,   // errno says why
};

// Appends exactly the checked size of the file, which must still have it.
CopyOutcome copy_file(const Creation& c, const ListedFile& file, NewFile* out) {
    char* path = listed_path(c, file);
    if (path == nullptr) {
        return SOURCE_FAILED;
    }
    const uint32_t size = load_le32(file.found.bytes + FIND_SIZE);
    uint64_t now = 0;
    const int fd = open_regular(path, &now);
    CopyOutcome outcome = fd >= 0 ? COPIED : SOURCE_FAILED;
    if (outcome == COPIED && now != size) {
        complain("%s: changed while create read it", quoted(path).text);
        outcome = SOURCE_FAILED;
    }
    for (uint32_t done = 0; outcome == COPIED && done < size;) {
        const uint32_t left = size - done;
        const size_t count = left < sizeof piece ? left : sizeof piece;
        if (!os_read_exact_at(fd, piece, count, done)) {
            complain("%s: cannot read: %s", quoted(path).text, tool_reason(errno));
            outcome = SOURCE_FAILED;
        } else if (!new_file_write(out, piece, count)) {
            outcome = IMAGE_FAILED;
        }
        done += static_cast<uint32_t>(count);
    }
    const int saved = errno;
    if (fd >= 0) {
        tool_close(fd);
    }
    free(path);
    errno = saved;
    return outcome;
}

CopyOutcome write_image(const Creation& c, NewFile* out) {
    if (!new_file_write(out, c.header, IMAGE_HEADER_SIZE)) {
        return IMAGE_FAILED;
    }
    for (uint32_t i = 0; i < c.file_count; ++i) {
        uint8_t record[FILE_RECORD_SIZE];
        build_file_record(record, c.files[i].found);
        if (!new_file_write(out, record, FILE_RECORD_SIZE)) {
            return IMAGE_FAILED;
        }
        const CopyOutcome copied = copy_file(c, c.files[i], out);
        if (copied != COPIED) {
            return copied;
        }
    }
    return COPIED;
}

// Writes the image beside its name and puts it in place; the reason is on
// stderr when that fails.
bool make_image(const Creation& c, const char* image_path) {
    if (tool_path_taken(image_path)) {
        complain("%s already exists; create writes a new image only", quoted(image_path).text);
        return false;
    }
    NewFile file;
    if (!new_file_begin(image_path, true, &file)) {
        complain("%s: cannot create: %s", quoted(image_path).text, tool_reason(errno));
        return false;
    }
    const CopyOutcome written = write_image(c, &file);
    NewFileFailure failure;
    const bool ok = new_file_finish(image_path, &file, written == COPIED, &failure);
    if (!ok && written != SOURCE_FAILED) {  // a source's failure is said already
        complain("%s: %s: %s", quoted(image_path).text, failure.what, tool_reason(failure.error));
    }
    return ok;
}

}  // namespace

int command_create(const char* directory, const char* image_path) {
    Creation c{};
    c.directory = directory;
    c.list_path = path_in(directory, FILE_LIST_NAME);
    c.boot_sector_path = path_in(directory, BOOT_SECTOR_FILE);
    bool ok = c.list_path != nullptr && c.boot_sector_path != nullptr;
    if (!ok) {
        complain("out of memory");
    }
    ok = ok && read_list(&c) && read_boot_sector(&c) && check_files(&c) && make_image(c, image_path);
    free(c.list_path);
    free(c.boot_sector_path);
    free(c.list);
    free(c.files);
    if (!ok) {
        complain("%s: nothing created", quoted(image_path).text);
        return STATUS_BAD_INPUT;
    }
    print_line(stdout, "%s: %u file%s, %llu bytes of data; image %llu bytes", image_path, c.file_count,
               c.file_count == 1 ? "" : "s", static_cast<unsigned long long>(c.data_bytes),
               static_cast<unsigned long long>(IMAGE_HEADER_SIZE + static_cast<uint64_t>(c.file_count) *
                                                                       FILE_RECORD_SIZE + c.data_bytes));
    return STATUS_OK;
}
