// The staging buffer. Bytes are placed at the cursor, which then advances
// past them; the buffer goes to the image file only when less than MIN_ROOM
// is left and once more after the last bytes, in pieces that never cross a 64 KiB window.
#include "image/writer/staging_buffer.h"

#include "console/console.h"
#include "image/writer/image_file.h"
#include "platform/memory.h"

StagingBuffer staging;

namespace {

uint16_t room_at(uint32_t cursor) {
    const uint32_t left = staging.end - cursor;
    const uint16_t window = window_room(cursor);
    return left < window ? static_cast<uint16_t>(left) : window;
}

}  // namespace

ExitStatus acquire_buffer() {
    staging = StagingBuffer{};  // whatever an earlier run in this process left
    uint8_t* block = nullptr;
    uint16_t paragraphs = 0;
    // No system has 0xFFFF paragraphs free: the refusal tells the largest block.
    if (!dos_allocate(ALL_PARAGRAPHS, &block, &paragraphs)) {
        uint16_t unused = 0;
        if (paragraphs < MIN_PARAGRAPHS || !dos_allocate(paragraphs, &block, &unused)) {
            console_write(MESSAGE_OUT_OF_MEMORY);
            return EXIT_OUT_OF_MEMORY;
        }
    } else {
        paragraphs = ALL_PARAGRAPHS;
    }
    staging.start = block;
    staging.end = static_cast<uint32_t>(paragraphs) * PARAGRAPH_BYTES;
    staging.cursor = 0;
    staging.initial_room = room_at(0);
    staging.room = staging.initial_room;
    return EXIT_GO_ON;
}

uint16_t window_room(uint32_t x) {
    const uint32_t offset = x % PARAGRAPH_BYTES;
    // 65,535, not 65,536: a transfer count is 16 bits.
    return offset == 0 ? MAX_TRANSFER : static_cast<uint16_t>(65536u - offset);
}

uint8_t* cursor_address() {
    return staging.start + staging.cursor;
}

void staging_advance(uint16_t n) {
    staging.cursor += n;
    staging.room = room_at(staging.cursor);
    if (staging.room >= MIN_ROOM) {
        return;
    }
    staging_write_out();
}

void staging_write_out() {
    uint32_t x = 0;
    for (;;) {
        const uint32_t left = staging.cursor - x;
        const uint16_t window = window_room(x);
        const uint16_t k = left < window ? static_cast<uint16_t>(left) : window;
        image_write_staged(x, k);
        // Every piece but the last is a whole window, at least 65,521 bytes.
        if (k < MIN_WINDOW_ROOM) {
            break;
        }
        x += k;
    }
    staging.cursor = 0;
    staging.room = staging.initial_room;
}

void staging_write_last() {
    // The end comes down to the paragraph above the cursor, so room falls
    // below MIN_ROOM and the advance writes out everything staged.
    staging.end = staging.cursor - (staging.cursor % PARAGRAPH_BYTES) + PARAGRAPH_BYTES;
    staging_advance(0);
}
