#include "image_reader.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fat/boot_params.h"
#include "host/exact_io.h"
#include "host/temporary_files.h"
#include "image/boot_sector_rule.h"
#include "image/record_rule.h"
#include "messages.h"
#include "platform/files.h"
#include "text/cp437.h"

namespace {

// A pipe or device is copied to a temporary file; nothing endless is taken
// for an image.
constexpr uint64_t MAX_STREAM_BYTES = 256u << 20;
constexpr const char* PROGRAM_NAME = "qvtimage";
// A finding's own text: fixed words, numbers and 8.3 names.
constexpr size_t FINDING_TEXT_BYTES = 512;

// Date and time fields of the DOS packed forms.
constexpr uint16_t DOS_YEAR_BASE = 1980;
constexpr int DATE_YEAR_SHIFT = 9;
constexpr int DATE_MONTH_SHIFT = 5;
constexpr uint16_t DATE_MONTH_MASK = 0x0F;
constexpr uint16_t DATE_DAY_MASK = 0x1F;
constexpr int TIME_HOUR_SHIFT = 11;
constexpr int TIME_MINUTE_SHIFT = 5;
constexpr uint16_t TIME_MINUTE_MASK = 0x3F;
constexpr uint16_t TIME_SECONDS_MASK = 0x1F;  // seconds / 2

// Records are read through one window of the image, so that a walk over
// small files costs one read per window rather than one per record. One
// image is open at a time.
struct ReadWindow {
    int fd;            // -1: empty
    uint64_t offset;
    size_t length;
    uint8_t bytes[IMAGE_PIECE_BYTES];
};
ReadWindow read_window = {-1, 0, 0, {}};
// Pieces of data on their way to a host file, or of a stream to its copy.
uint8_t piece[IMAGE_PIECE_BYTES];

// Copies what cannot be read at will (a pipe, a device) to a temporary file,
// walking its records as they come: at the first record no capture makes,
// or behind as many records as a root holds, the walk of the copy will stop,
// so the stream is read no further.
bool copy_stream(int fd, Image* image) {
    const int copy = host_create_unnamed_temporary(PROGRAM_NAME);
    if (copy < 0) {
        complain("%s: cannot make a temporary copy of the stream: %s", image->path,
                 strerror(errno));
        return false;
    }
    uint64_t size = 0;
    ImageWalk walk;
    walk_start(&walk, IMAGE_END_UNKNOWN);
    bool walk_ended = false;
    while (!walk_ended) {
        if (size >= MAX_STREAM_BYTES) {
            complain("%s: more than %llu MiB from a pipe or device; not a boot image",
                     image->path, static_cast<unsigned long long>(MAX_STREAM_BYTES >> 20));
            close(copy);
            return false;
        }
        const ssize_t got = host_read_some(fd, piece, sizeof piece);
        if (got < 0) {
            complain("%s: cannot read: %s", image->path, strerror(errno));
            close(copy);
            return false;
        }
        if (got == 0) {
            break;
        }
        if (!host_write_exact(copy, piece, static_cast<size_t>(got))) {
            complain("%s: cannot make a temporary copy of the stream: %s", image->path,
                     strerror(errno));
            close(copy);
            return false;
        }
        size += static_cast<uint64_t>(got);
        ImageEntry entry;
        while (!walk_ended && walk_ahead(&walk, &entry) == WALK_ENTRY && entry.data_offset <= size) {
            if (!host_read_exact_at(copy, entry.record, sizeof entry.record, entry.offset)) {
                complain("%s: cannot read the temporary copy: %s", image->path, strerror(errno));
                close(copy);
                return false;
            }
            walk_ended = walk_record(&walk, &entry) != WALK_ENTRY;
        }
    }
    image->fd = copy;
    image->size = size;
    return true;
}

}  // namespace

bool image_load(const char* path, Image* image) {
    image->path = path;
    image->fd = -1;
    image->size = 0;
    memset(image->header, 0, sizeof image->header);
    read_window.fd = -1;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        complain("%s: cannot open: %s", path, strerror(errno));
        return false;
    }
    struct stat status;
    if (fstat(fd, &status) != 0) {
        complain("%s: cannot read: %s", path, strerror(errno));
        close(fd);
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        complain("%s: is a directory, not a boot image", path);
        close(fd);
        return false;
    }
    if (S_ISREG(status.st_mode)) {
        image->fd = fd;
        image->size = static_cast<uint64_t>(status.st_size);
    } else {
        const bool copied = copy_stream(fd, image);
        close(fd);
        if (!copied) {
            return false;
        }
    }
    const size_t header_bytes = image->size < IMAGE_HEADER_SIZE ? static_cast<size_t>(image->size) : IMAGE_HEADER_SIZE;
    if (!image_read(image, 0, image->header, header_bytes)) {
        complain("%s: cannot read: %s", path, strerror(errno));
        image_unload(image);
        return false;
    }
    return true;
}

void image_unload(Image* image) {
    if (image->fd >= 0) {
        close(image->fd);
    }
    image->fd = -1;
    read_window.fd = -1;
}

bool image_read(const Image* image, uint64_t offset, void* out, size_t count) {
    if (offset > image->size || count > image->size - offset) {
        errno = EIO;
        return false;
    }
    ReadWindow& w = read_window;
    if (w.fd == image->fd && offset >= w.offset && offset - w.offset <= w.length &&
        count <= w.length - (offset - w.offset)) {
        memcpy(out, w.bytes + (offset - w.offset), count);
        return true;
    }
    if (count > sizeof w.bytes / 2) {
        return host_read_exact_at(image->fd, out, count, offset);
    }
    const uint64_t left = image->size - offset;
    const size_t length = left < sizeof w.bytes ? static_cast<size_t>(left) : sizeof w.bytes;
    w.fd = -1;
    if (!host_read_exact_at(image->fd, w.bytes, length, offset)) {
        return false;
    }
    w.fd = image->fd;
    w.offset = offset;
    w.length = length;
    memcpy(out, w.bytes, count);
    return true;
}

WalkStep walk_next(const Image* image, ImageWalk* walk, ImageEntry* entry) {
    const WalkStep ahead = walk_ahead(walk, entry);
    if (ahead != WALK_ENTRY) {
        return ahead;
    }
    if (!image_read(image, entry->offset, entry->record, FILE_RECORD_SIZE)) {
        return WALK_UNREADABLE;
    }
    return walk_record(walk, entry);
}

bool entry_copy_to(const Image* image, const ImageEntry& entry, int fd, uint64_t at) {
    uint64_t done = 0;
    while (done < entry.size) {
        const uint64_t left = entry.size - done;
        const size_t count = left < sizeof piece ? static_cast<size_t>(left) : sizeof piece;
        if (!host_read_exact_at(image->fd, piece, count, entry.data_offset + done) ||
            !host_write_exact_at(fd, piece, count, at + done)) {
            return false;
        }
        done += count;
    }
    return true;
}

void entry_name(const uint8_t* record, char out[ENTRY_NAME_TEXT_BYTES]) {
    size_t base = RECORD_NAME_BYTES;
    while (base > 0 && record[RECORD_NAME + base - 1] == ' ') {
        base--;
    }
    size_t extension = RECORD_EXTENSION_BYTES;
    while (extension > 0 && record[RECORD_EXTENSION + extension - 1] == ' ') {
        extension--;
    }
    size_t length = 0;
    memcpy(out, record + RECORD_NAME, base);
    length += base;
    if (extension > 0) {
        out[length++] = '.';
        memcpy(out + length, record + RECORD_EXTENSION, extension);
        length += extension;
    }
    out[length] = '\0';
}

void text_to_utf8(const uint8_t* bytes, size_t count, char* out, size_t out_bytes) {
    size_t length = 0;
    for (size_t i = 0; i < count; ++i) {
        char glyph[CP437_UTF8_MAX];
        const uint8_t glyph_length = cp437_to_utf8(bytes[i], glyph);
        if (length + glyph_length + 1 > out_bytes) {
            break;
        }
        memcpy(out + length, glyph, glyph_length);
        length += glyph_length;
    }
    out[length] = '\0';
}

void entry_name_utf8(const uint8_t* record, char out[ENTRY_NAME_UTF8_BYTES]) {
    char name[ENTRY_NAME_TEXT_BYTES];
    entry_name(record, name);
    text_to_utf8(reinterpret_cast<const uint8_t*>(name), strlen(name), out, ENTRY_NAME_UTF8_BYTES);
}

DosStamp dos_stamp(uint16_t date, uint16_t time) {
    DosStamp stamp;
    stamp.year = DOS_YEAR_BASE + (date >> DATE_YEAR_SHIFT);
    stamp.month = (date >> DATE_MONTH_SHIFT) & DATE_MONTH_MASK;
    stamp.day = date & DATE_DAY_MASK;
    stamp.hour = time >> TIME_HOUR_SHIFT;
    stamp.minute = (time >> TIME_MINUTE_SHIFT) & TIME_MINUTE_MASK;
    stamp.second = (time & TIME_SECONDS_MASK) * 2u;
    return stamp;
}

void date_text(uint16_t date, char out[DATE_TEXT_BYTES]) {
    const DosStamp stamp = dos_stamp(date, 0);
    snprintf(out, DATE_TEXT_BYTES, "%04u-%02u-%02u", stamp.year, stamp.month, stamp.day);
}

void time_text(uint16_t time, char out[TIME_TEXT_BYTES]) {
    const DosStamp stamp = dos_stamp(0, time);
    snprintf(out, TIME_TEXT_BYTES, "%02u:%02u:%02u", stamp.hour, stamp.minute, stamp.second);
}

void attribute_text(uint8_t attributes, char out[ATTRIBUTE_TEXT_BYTES]) {
    out[0] = (attributes & ATTRIBUTE_READ_ONLY) ? 'R' : '-';
    out[1] = (attributes & ATTRIBUTE_HIDDEN) ? 'H' : '-';
    out[2] = (attributes & ATTRIBUTE_SYSTEM) ? 'S' : '-';
    out[3] = (attributes & ATTRIBUTE_ARCHIVE) ? 'A' : '-';
    out[4] = '\0';
}

void finding(Findings* findings, const char* format, ...) {
    if (findings->count < FINDINGS_SHOWN) {
        char text[FINDING_TEXT_BYTES];
        va_list arguments;
        va_start(arguments, format);
        vsnprintf(text, sizeof text, format, arguments);
        va_end(arguments);
        print_line(findings->out, "%s: %s", findings->path, text);
    }
    findings->count++;
}

void findings_close(Findings* findings) {
    if (findings->count > FINDINGS_SHOWN) {
        print_line(findings->out, "%s: %u more findings not shown", findings->path,
                   findings->count - FINDINGS_SHOWN);
    }
}

namespace {

void check_header(const Image* image, Findings* findings) {
    const uint8_t* sector = image->header + HEADER_BOOT_SECTOR;
    if (!boot_jump_short(sector)) {
        finding(findings, "boot sector byte 0 is 0x%02X, not the short jump 0x%02X", sector[SECTOR_JUMP],
                SHORT_JUMP);
    }
    if (boot_jump_refused(sector)) {
        finding(findings, "boot sector jump displacement (byte 1) is 0x%02X, which no bootable sector has",
                REFUSED_DISPLACEMENT);
    }
    if (!boot_signature_present(sector)) {
        finding(findings, "boot signature (bytes 510-511) is %02X %02X, not 55 AA", sector[SECTOR_SIGNATURE],
                sector[SECTOR_SIGNATURE + 1]);
    }
    const uint8_t type = image->header[HEADER_BOOT_TYPE];
    if (type != BOOT_STANDARD && type != BOOT_EXTENDED) {
        finding(findings, "boot type byte (offset 512) is %u, not 0 (Standard) or 1 (Extended)", type);
    }
}

// Names what is wrong with a record no capture writes.
void name_record_faults(const ImageEntry& entry, Findings* findings) {
    char name[ENTRY_NAME_UTF8_BYTES];
    entry_name_utf8(entry.record, name);
    const uint8_t attributes = entry.record[RECORD_ATTRIBUTES];
    if (record_not_a_file(entry.record)) {
        finding(findings, "file %u (%s) at offset %llu: attribute byte 0x%02X marks a directory or volume label, not a file",
                entry.index, name, static_cast<unsigned long long>(entry.offset), attributes);
    }
    const uint16_t reserved = record_reserved_fault(entry.record);
    if (reserved != RECORD_SOUND) {
        finding(findings, "file %u (%s) at offset %llu: reserved byte %u of the record is 0x%02X, not 0",
                entry.index, name, static_cast<unsigned long long>(entry.offset), reserved, entry.record[reserved]);
    }
    if (record_name_blank(entry.record)) {
        finding(findings, "file %u at offset %llu: the name field is blank", entry.index,
                static_cast<unsigned long long>(entry.offset));
        return;
    }
    const uint16_t refused = record_name_fault(entry.record);
    if (refused != RECORD_SOUND) {
        finding(findings, "file %u (%s) at offset %llu: the name holds byte 0x%02X, which no DOS name holds",
                entry.index, name, static_cast<unsigned long long>(entry.offset), entry.record[refused]);
    }
}

struct NameKey {
    uint8_t name[RECORD_NAME_BYTES + RECORD_EXTENSION_BYTES];
    uint32_t index;
};

int compare_keys(const void* a, const void* b) {
    const NameKey* left = static_cast<const NameKey*>(a);
    const NameKey* right = static_cast<const NameKey*>(b);
    const int order = memcmp(left->name, right->name, sizeof left->name);
    if (order != 0) {
        return order;
    }
    return left->index < right->index ? -1 : (left->index > right->index ? 1 : 0);
}

// DOS compares names without regard to case, and so do many host file
// systems: two records that differ only in case name the same file.
void check_duplicates(const Image* image, uint32_t count, Findings* findings) {
    if (count < 2) {
        return;
    }
    NameKey* keys = static_cast<NameKey*>(malloc(sizeof(NameKey) * count));
    if (keys == nullptr) {
        return;
    }
    ImageWalk walk;
    walk_start(&walk, image->size);
    ImageEntry entry;
    uint32_t n = 0;
    while (n < count && walk_next(image, &walk, &entry) == WALK_ENTRY) {
        for (size_t i = 0; i < sizeof keys[n].name; ++i) {
            const uint8_t byte = entry.record[RECORD_NAME + i];
            keys[n].name[i] = (byte >= 'a' && byte <= 'z') ? static_cast<uint8_t>(byte - 'a' + 'A') : byte;
        }
        keys[n].index = entry.index;
        n++;
    }
    qsort(keys, n, sizeof(NameKey), compare_keys);
    for (uint32_t i = 1; i < n; ++i) {
        if (memcmp(keys[i].name, keys[i - 1].name, sizeof keys[i].name) == 0) {
            uint8_t record[FILE_RECORD_SIZE] = {};
            memcpy(record + RECORD_NAME, keys[i].name, sizeof keys[i].name);
            char name[ENTRY_NAME_UTF8_BYTES];
            entry_name_utf8(record, name);
            finding(findings, "files %u and %u have the same name, %s", keys[i - 1].index, keys[i].index, name);
        }
    }
    free(keys);
}

}  // namespace

void image_check(const Image* image, Findings* findings, ImageSummary* summary) {
    summary->whole = false;
    summary->file_count = 0;
    summary->data_bytes = 0;
    if (image->size < IMAGE_HEADER_SIZE) {
        finding(findings, "%llu bytes, shorter than the %u-byte header: not a boot image",
                static_cast<unsigned long long>(image->size), IMAGE_HEADER_SIZE);
        return;
    }
    // A diskette given in place of its image would walk as hundreds of
    // empty records; one finding says what it is.
    BootParams params;
    read_boot_params(image->header + HEADER_BOOT_SECTOR, &params);
    const uint8_t type = image->header[HEADER_BOOT_TYPE];
    if (params.present && type != BOOT_STANDARD && type != BOOT_EXTENDED &&
        image->size == static_cast<uint64_t>(params.total_sectors) * params.bytes_per_sector) {
        finding(findings, "a FAT disk image of %u sectors, not a boot image (qvtboot makes one of it)",
                params.total_sectors);
        return;
    }
    check_header(image, findings);
    ImageWalk walk;
    walk_start(&walk, image->size);
    ImageEntry entry;
    for (;;) {
        const WalkStep step = walk_next(image, &walk, &entry);
        if (step == WALK_ENTRY) {
            summary->file_count++;
            summary->data_bytes += entry.size;
            continue;
        }
        if (step == WALK_END) {
            summary->whole = true;
        } else if (step == WALK_TRUNCATED_RECORD) {
            finding(findings, "truncated: file %u at offset %llu has only %llu of its %u record bytes",
                    entry.index, static_cast<unsigned long long>(entry.offset),
                    static_cast<unsigned long long>(image->size - entry.offset), FILE_RECORD_SIZE);
        } else if (step == WALK_TRUNCATED_DATA) {
            char name[ENTRY_NAME_UTF8_BYTES];
            entry_name_utf8(entry.record, name);
            const uint64_t present = image->size - entry.offset - FILE_RECORD_SIZE;
            finding(findings, "truncated: file %u (%s) at offset %llu has a size of %u bytes, but only %llu bytes follow its record",
                    entry.index, name, static_cast<unsigned long long>(entry.offset), entry.size,
                    static_cast<unsigned long long>(present));
        } else if (step == WALK_UNREADABLE) {
            finding(findings, "file %u at offset %llu: the record cannot be read: %s", entry.index,
                    static_cast<unsigned long long>(entry.offset), strerror(errno));
        } else if (step == WALK_TOO_MANY) {
            finding(findings, "file %u at offset %llu: more files than a FAT root directory can hold (%u); "
                              "the walk stops here",
                    entry.index, static_cast<unsigned long long>(entry.offset), MAX_DIRECTORY_ENTRIES);
        } else {
            // A record that cannot be a file: its size means nothing, and a
            // stream is not read on behind it.
            name_record_faults(entry, findings);
            finding(findings, "file %u at offset %llu: no capture writes such a record; the walk stops here",
                    entry.index, static_cast<unsigned long long>(entry.offset));
        }
        break;
    }
    check_duplicates(image, summary->file_count, findings);
}

bool image_open_checked(const char* path, Image* image, ImageSummary* summary) {
    if (!image_load(path, image)) {
        return false;
    }
    Findings findings{stderr, path, 0};
    image_check(image, &findings, summary);
    findings_close(&findings);
    if (findings.count > 0) {
        complain("%s: refused: not a boot image as qvtboot writes it ('qvtimage verify' names each fault)", path);
        image_unload(image);
        return false;
    }
    return true;
}
