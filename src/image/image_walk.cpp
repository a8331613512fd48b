/*
 * Steps through a boot image by arithmetic on offsets alone: walk_ahead leaves the walk as it was,
 * and walk_record moves it on only when it returns WALK_ENTRY.
 */
#include "image/image_walk.h"

#include "image/record_rule.h"

void walk_start(ImageWalk* walk, uint64_t image_size, WalkRule rule) {
    walk->offset = IMAGE_HEADER_SIZE;
    walk->end = image_size;
    walk->walked = 0;
    walk->rule = rule;
}

WalkStep walk_ahead(const ImageWalk* walk, ImageEntry* entry) {
    entry->index = walk->walked + 1;
    entry->offset = walk->offset;
    entry->data_offset = walk->offset + FILE_RECORD_SIZE;
    entry->size = 0;
    if (walk->offset == walk->end) {
        return WALK_END;
    }
    // Cannot wrap: the image is at least a header long, and walk_record never moves offset past
    // end.
    if (walk->end - walk->offset < FILE_RECORD_SIZE) {
        return WALK_TRUNCATED_RECORD;
    }
    return WALK_ENTRY;
}

WalkStep walk_record(ImageWalk* walk, ImageEntry* entry) {
    entry->size = load_le32(entry->record + RECORD_SIZE);
    const bool any = walk->rule == WALK_ANY_RECORDS;
    const bool sound = any || record_can_be_file(entry->record);
    // A record that cannot be a file has a size that means nothing.
    if (sound && walk->end - entry->data_offset < entry->size) {
        return WALK_TRUNCATED_DATA;
    }
    if (!any && walk->walked == MAX_IMAGE_RECORDS) {
        return WALK_TOO_MANY;
    }
    // Tested after the count, so a bad record beyond the limit is reported as WALK_TOO_MANY.
    if (!sound) {
        return WALK_REFUSED_RECORD;
    }
    walk->offset = entry->data_offset + entry->size;
    walk->walked++;
    return WALK_ENTRY;
}
