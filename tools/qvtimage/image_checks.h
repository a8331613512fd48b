// What every command checks before it trusts an image, and the findings
// that name each fault: verify prints them and exits 1, list, extract and
// restore refuse the image with them, by the same rules.
#pragma once
#include <cstdint>
#include <cstdio>

#include "image_reader.h"

// Findings: what is wrong with an image, one line each, "PATH: text".
// Only the first FINDINGS_SHOWN are printed; the rest are counted.
constexpr uint32_t FINDINGS_SHOWN = 100;
struct Findings {
    FILE* out;
    const char* path;
    uint32_t count;
};
void finding(Findings* findings, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Prints how many findings were not shown, if any.
void findings_close(Findings* findings);

// No two files of one root have the same name. DOS compares names without
// regard to case, and so do many host file systems: two records that differ
// only in case name the same file. A key is a record's name in upper case
// and the file's number; the check sorts the keys and gives a finding for
// each name that comes twice.
struct NameKey {
    uint8_t name[RECORD_NAME_BYTES + RECORD_EXTENSION_BYTES];
    uint32_t index;
};
void name_key(const uint8_t* record, uint32_t index, NameKey* key);
void check_names_differ(NameKey* keys, uint32_t count, Findings* findings);

struct ImageSummary {
    bool whole;           // the walk reached the exact end
    uint32_t file_count;  // entries walked, each a record a capture could make
    uint64_t data_bytes;  // their sizes added up
};

// Every check that needs nothing but the image: the length, the header's
// jump, signature and type byte, the walk to the exact end, and each record
// as the writer makes it (no directory or volume bit, reserved bytes zero, a
// name DOS could report, no name twice). The walk stops at the first record
// no capture makes, and after as many records as a root can hold: behind
// them the image cannot be a capture, and a huge file is not read on.
void image_check(const Image* image, Findings* findings, ImageSummary* summary);

// For list, extract and restore: loads the image and checks it; a broken
// image is refused with its findings on stderr. False: status 2, reason
// shown.
bool image_open_checked(const char* path, Image* image, ImageSummary* summary);
