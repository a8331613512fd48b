// The walk over a boot image: behind the 513-byte header, entry after entry,
// each a 32-byte record and its data, to the exact end of the image. The walk
// reads nothing: its caller holds the image whole or sees it through a
// window, and hands each record's bytes in.
//
//   ImageWalk walk;  walk_start(&walk, image_size);  ImageEntry entry;
//   while (walk_ahead(&walk, &entry) == WALK_ENTRY) {
//       copy the 32 bytes at entry.offset to entry.record;
//       if (walk_record(&walk, &entry) != WALK_ENTRY) break;
//       the file's data: entry.size bytes at entry.data_offset
//   }
//
// A walk that ends on anything but WALK_END met an image no capture writes.
#pragma once
#include <cstdint>

#include "image/format.h"

enum WalkStep : uint8_t {
    WALK_ENTRY = 0,         // walk_ahead: a record to read; walk_record: a sound entry
    WALK_END,               // the last entry ended exactly at the end of the image
    WALK_TRUNCATED_RECORD,  // fewer than 32 bytes remain for the next record
    WALK_TRUNCATED_DATA,    // a sound record whose size runs past the end
    WALK_TOO_MANY,          // one record more than a root directory holds
    WALK_REFUSED_RECORD,    // a record no capture writes (see record_can_be_file)
    WALK_UNREADABLE,        // the reader's own: the record's bytes could not be read
};

// What the walk holds a record to: the rule every record a capture writes
// keeps, or the layout alone (any record, any number of them), for a check
// of the layout that takes every name the directory search reported.
enum WalkRule : uint8_t {
    WALK_CAPTURE_RECORDS = 0,
    WALK_ANY_RECORDS,
};

struct ImageWalk {
    uint64_t offset;        // where the next entry starts
    uint64_t end;           // the image's length
    uint32_t walked;        // sound entries so far
    WalkRule rule;
};

struct ImageEntry {
    uint32_t index;         // from 1, as users count
    uint64_t offset;        // of the record
    uint8_t record[FILE_RECORD_SIZE];
    uint64_t data_offset;   // of the first data byte
    uint32_t size;
};

// An image of `image_size` bytes, at least the header's 513. A stream whose
// end is not known yet walks with IMAGE_END_UNKNOWN: no record is cut short.
constexpr uint64_t IMAGE_END_UNKNOWN = ~static_cast<uint64_t>(0);
void walk_start(ImageWalk* walk, uint64_t image_size, WalkRule rule = WALK_CAPTURE_RECORDS);
// What lies at the walk's offset; sets entry's index and offsets, size 0.
WalkStep walk_ahead(const ImageWalk* walk, ImageEntry* entry);
// Checks entry.record, in this order: a sound record's size against the end,
// the count against a root's, the record against the writer's rule (the
// last two not under WALK_ANY_RECORDS). On
// WALK_ENTRY the walk moves behind the entry's data; entry.size is set
// whatever the outcome.
WalkStep walk_record(ImageWalk* walk, ImageEntry* entry);
