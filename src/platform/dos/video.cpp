// The text display: the BIOS data area, INT 10h, and the cells of page 0.
#include "platform/video.h"

#include "platform/dos/dos.h"

namespace {

constexpr uint16_t BIOS_DATA_SEGMENT = 0x0040;
constexpr uint16_t BIOS_COLUMNS = 0x4A;
constexpr uint16_t BIOS_REGEN_BYTES = 0x4C;
constexpr uint16_t BIOS_CRT_PORT = 0x63;
constexpr uint16_t BIOS_ROWS_MINUS_ONE = 0x84;
constexpr uint16_t BLANK = 0x20;

// The BIOS data area lies outside the program's segment, so a plain pointer can't reach it; the
// word is far-copied into a local, whose address far_address can form because the stack shares DS.
uint16_t bios_word(uint16_t offset) {
    uint16_t value = 0;
    const FarAddress to = far_address(&value);
    far_copy(to.segment, to.offset, BIOS_DATA_SEGMENT, offset, sizeof value);
    return value;
}

// Registers the caller doesn't name go in as zero. The results come back in *r, which only
// bios_get_cursor reads.
void video_call(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx, Registers* r) {
    *r = Registers{};
    r->ax = ax;
    r->bx = bx;
    r->cx = cx;
    r->dx = dx;
    int10_call(r);
}

}  // namespace

uint16_t bios_crt_port() {
    return bios_word(BIOS_CRT_PORT);
}

uint16_t bios_regen_bytes() {
    return bios_word(BIOS_REGEN_BYTES);
}

uint16_t bios_columns() {
    return bios_word(BIOS_COLUMNS);
}

uint8_t bios_rows_minus_one() {
    return far_byte(BIOS_DATA_SEGMENT, BIOS_ROWS_MINUS_ONE);
}

void bios_set_video_mode(uint8_t mode) {
    Registers r;
    video_call(mode, 0, 0, 0, &r);
}

void bios_set_cursor_shape(uint16_t shape) {
    Registers r;
    video_call(0x0100, 0, shape, 0, &r);
}

void bios_set_cursor(uint8_t page, uint8_t row, uint8_t column) {
    Registers r;
    // BH is the page, DH the row and DL the column, all from 0: row 24, column 79 gives DX =
    // 184Fh.
    video_call(0x0200, static_cast<uint16_t>(page << 8), 0, static_cast<uint16_t>(row << 8 | column), &r);
}

void bios_get_cursor(uint8_t page, uint8_t* row, uint8_t* column) {
    Registers r;
    video_call(0x0300, static_cast<uint16_t>(page << 8), 0, 0, &r);
    *row = static_cast<uint8_t>(r.dx >> 8);
    *column = static_cast<uint8_t>(r.dx & 0xFF);
}

uint8_t video_load(uint16_t segment, uint16_t position) {
    return far_byte(segment, position);
}

// One word store per cell, character in the low byte: the console writes its
// text a cell at a time, so every instruction here is paid once a character.
void video_store(uint16_t segment, uint16_t position, uint8_t character, uint8_t attribute) {
    far_word_store(segment, position, static_cast<uint16_t>(attribute << 8 | character));
}

// Moves `cells` cells up by one row, then blanks the row left at the bottom. With 80 columns and
// 25 rows, row_bytes is 160 and cells 1920: 3840 bytes move from offset 160 to 0, and 80 blank
// words follow at 3840. The two ranges overlap with the target lower, so the copy must run
// upwards.
void video_scroll(uint16_t segment, uint16_t row_bytes, uint16_t cells, uint8_t attribute) {
    const uint16_t moved_bytes = static_cast<uint16_t>(cells * 2);
    far_copy(segment, 0, segment, row_bytes, moved_bytes);
    far_fill_words(segment, moved_bytes, static_cast<uint16_t>(attribute << 8 | BLANK),
                   static_cast<uint16_t>(row_bytes / 2));
}
