/*
 * Judges whether an opened image is a boot image and reports each fault as a line of text.
 * image_check tests the length, rules out a plain FAT disk image, tests the header, walks the
 * records up to the first step that is not an entry, and then compares the names of the entries it
 * counted. A Findings carries the output stream, the path and a running count through all of this,
 * so that count, and no return value, tells a caller whether the image passed. image_open_checked
 * builds on it: a single finding unloads the image again.
 */
#include "image_checks.h"
#include "host.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "dos_text.h"
#include "fat/boot_params.h"
#include "image/boot_sector_rule.h"
#include "image/record_rule.h"
#include "messages.h"

namespace {

// A finding's own text: fixed words, numbers and 8.3 names.
constexpr size_t FINDING_TEXT_BYTES = 512;

}  // namespace

// The count rises even when nothing is printed, because findings_close and image_open_checked
// depend on the full number. With 103 findings, those made at counts 0 to 99 are printed and
// findings_close reports 3 more.
void finding(Findings* findings, const char* format, ...) {
    if (findings->count < FINDINGS_SHOWN) {
        char text[FINDING_TEXT_BYTES];
        va_list arguments;
        va_start(arguments, format);
        // Text beyond 511 characters is cut here. The path is not part of this buffer, so a long
        // path costs the finding none of its words.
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

// Expects a full header: image_check returns earlier for a shorter file. No test ends the
// function, so one header can give several findings.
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
    // The result is both verdict and position: either RECORD_SOUND or the offset in the record of
    // a byte that is not zero. One such byte is named per record, even if more are set.
    const uint16_t reserved = record_reserved_fault(entry.record);
    if (reserved != RECORD_SOUND) {
        finding(findings, "file %u (%s) at offset %llu: reserved byte %u of the record is 0x%02X, not 0",
                entry.index, name, static_cast<unsigned long long>(entry.offset), reserved, entry.record[reserved]);
    }
    if (record_name_blank(entry.record)) {
        finding(findings, "file %u at offset %llu: the name field is blank", entry.index,
                static_cast<unsigned long long>(entry.offset));
        // The blank field is the name's finding; the test below would print a name that is not
        // there.
        return;
    }
    const uint16_t refused = record_name_fault(entry.record);
    if (refused != RECORD_SOUND) {
        finding(findings, "file %u (%s) at offset %llu: the name holds byte 0x%02X, which no DOS name holds",
                entry.index, name, static_cast<unsigned long long>(entry.offset), entry.record[refused]);
    }
}

// A finding for each name that two of the walked records share.
void check_duplicates(const Image* image, uint32_t count, Findings* findings) {
    // Fewer than two names cannot clash, and malloc is never asked for zero bytes.
    if (count < 2) {
        return;
    }
    NameKey* keys = static_cast<NameKey*>(malloc(sizeof(NameKey) * count));
    if (keys == nullptr) {
        return;
    }
    // The first walk keeps no records, so they are read again from the start. Stopping at `count`
    // keeps this walk short of the step that ended the first one.
    ImageWalk walk;
    walk_start(&walk, image->size);
    ImageEntry entry;
    uint32_t n = 0;
    while (n < count && walk_next(image, &walk, &entry) == WALK_ENTRY) {
        name_key(entry.record, entry.index, &keys[n]);
        n++;
    }
    // Passes n, not count: if a record cannot be read this time, the keys behind it were never
    // filled.
    check_names_differ(keys, n, findings);
    free(keys);
}

// Orders by name, then by file number. qsort promises no order for equal elements, so without the
// number a finding could name the later file first.
int compare_keys(const void* a, const void* b) {
    const NameKey* left = static_cast<const NameKey*>(a);
    const NameKey* right = static_cast<const NameKey*>(b);
    const int order = memcmp(left->name, right->name, sizeof left->name);
    if (order != 0) {
        return order;
    }
    return left->index < right->index ? -1 : (left->index > right->index ? 1 : 0);
}

}  // namespace

// Copies name and extension in one run, so the extension must directly follow the name in the
// record. Only a to z change: 'r' (0x72) becomes 0x72 - 0x61 + 0x41 = 0x52, 'R'. Other bytes are
// compared as they stand.
void name_key(const uint8_t* record, uint32_t index, NameKey* key) {
    for (size_t i = 0; i < sizeof key->name; ++i) {
        const uint8_t byte = record[RECORD_NAME + i];
        key->name[i] = (byte >= 'a' && byte <= 'z') ? static_cast<uint8_t>(byte - 'a' + 'A') : byte;
    }
    key->index = index;
}

// Sorting brings equal names together, so comparing each key with the one before it is enough. The
// caller's array is left in sorted order. Files 2, 5 and 9 with one name give two findings: 2 and
// 5, then 5 and 9.
void check_names_differ(NameKey* keys, uint32_t count, Findings* findings) {
    qsort(keys, count, sizeof(NameKey), compare_keys);
    for (uint32_t i = 1; i < count; ++i) {
        if (memcmp(keys[i].name, keys[i - 1].name, sizeof keys[i].name) == 0) {
            // entry_name_utf8 takes a record, so one is made up with only the name filled in. The
            // name therefore appears in upper case.
            uint8_t record[FILE_RECORD_SIZE] = {};
            memcpy(record + RECORD_NAME, keys[i].name, sizeof keys[i].name);
            char name[ENTRY_NAME_UTF8_BYTES];
            entry_name_utf8(record, name);
            finding(findings, "files %u and %u have the same name, %s", keys[i - 1].index, keys[i].index, name);
        }
    }
}

// The summary is set first, so that the early returns leave it defined. `whole` speaks only of the
// walk: an image with a header fault or a repeated name can still have it true.
void image_check(const Image* image, Findings* findings, ImageSummary* summary) {
    summary->whole = false;
    summary->file_count = 0;
    summary->data_bytes = 0;
    // The header of a shorter file is padded with zeros, and checking it would report bytes the
    // file does not have.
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
    // All three signs must agree, so a boot image with a valid type byte is never taken for a
    // disk. A diskette of 2880 sectors of 512 bytes must be exactly 1474560 bytes long. The cast
    // makes the product 64 bits wide before it can overflow.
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
            // The record that stops the walk is not counted, so check_duplicates can use this
            // number as its limit.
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
            // Cannot wrap below zero: walk_next has read the whole record before its data is found
            // too long.
            const uint64_t present = image->size - entry.offset - FILE_RECORD_SIZE;
            finding(findings, "truncated: file %u (%s) at offset %llu has a size of %u bytes, but only %llu bytes follow its record",
                    entry.index, name, static_cast<unsigned long long>(entry.offset), entry.size,
                    static_cast<unsigned long long>(present));
        } else if (step == WALK_UNREADABLE) {
            finding(findings, "file %u at offset %llu: the record cannot be read: %s", entry.index,
                    static_cast<unsigned long long>(entry.offset), tool_reason(errno));
        } else if (step == WALK_TOO_MANY) {
            finding(findings, "file %u at offset %llu: more files than a FAT root directory can hold (%u); "
                              "the walk stops here",
                    entry.index, static_cast<unsigned long long>(entry.offset), MAX_IMAGE_RECORDS);
        } else {
            // A record that cannot be a file: its size means nothing, and a
            // stream is not read on behind it.
            name_record_faults(entry, findings);
            finding(findings, "file %u at offset %llu: no capture writes such a record; the walk stops here",
                    entry.index, static_cast<unsigned long long>(entry.offset));
        }
        break;
    }
    // Also runs after a walk that broke off: the entries before the break still have names to
    // compare.
    check_duplicates(image, summary->file_count, findings);
}

// On true the image stays open and the caller must unload it.
bool image_open_checked(const char* path, Image* image, ImageSummary* summary) {
    if (!image_load(path, image)) {
        return false;
    }
    Findings findings{stderr, path, 0};
    image_check(image, &findings, summary);
    findings_close(&findings);
    // Tests the count, not summary->whole, so that header faults and repeated names refuse the
    // image too.
    if (findings.count > 0) {
        complain("%s: refused: not a boot image as qvtboot writes it ('qvtimage verify' names each fault)", quoted(path).text);
        image_unload(image);
        return false;
    }
    return true;
}
