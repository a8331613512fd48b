// The staging buffer: all free memory, in which the image's bytes are placed
// at the cursor, and from which they go to the image file in pieces
// (image_write_staged, image_file.h).
#pragma once
#include <cstdint>

#include "settings/exit_status.h"

constexpr uint16_t MAX_TRANSFER = 65535;       // no transfer moves more
constexpr uint16_t MIN_WINDOW_ROOM = 65521;    // 0xFFF1: window room never falls below
constexpr uint16_t MIN_ROOM = 1024;            // room a caller can always count on
constexpr uint16_t MIN_PARAGRAPHS = 64;        // 1,024 bytes
constexpr uint16_t ALL_PARAGRAPHS = 0xFFFF;    // a request that always fails

struct StagingBuffer {
    uint8_t* start = nullptr;   // on a paragraph boundary
    uint32_t end = 0;           // length in bytes; lowered only by staging_write_last
    uint32_t cursor = 0;        // where the next byte goes
    uint16_t room = 0;          // min(end - cursor, window_room(cursor))
    uint16_t initial_room = 0;  // the room of the empty buffer
};

extern StagingBuffer staging;

// Takes the largest free block. EXIT_GO_ON, or EXIT_OUT_OF_MEMORY after its message.
ExitStatus acquire_buffer();
// The most bytes one transfer may move from position x without crossing a 64 KiB window.
uint16_t window_room(uint32_t x);
uint8_t* cursor_address();
// n bytes were just placed at the cursor: the cursor moves past them, and the
// buffer is written out when room runs short.
void staging_advance(uint16_t n);
// Writes everything staged, in window-sized pieces, and empties the buffer
// for the bytes that follow.
void staging_write_out();
// Writes out everything staged, the last bytes of the image; the buffer is
// not used again.
void staging_write_last();
