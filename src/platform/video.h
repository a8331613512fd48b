// The text display: BIOS video services, the BIOS data area, and the cells
// of page 0.
//
// Page 0 is addressed by byte position, (row x columns + column) x 2; a cell
// is the character followed by its attribute. Cells are stored and the page
// scrolled through these calls so that a display that is not memory-mapped
// (a host terminal, a log) can follow every change; on a PC they are plain
// memory moves.
#pragma once
#include <cstdint>

constexpr uint16_t CRT_PORT_MONOCHROME = 0xB4;  // low byte of 03B4h
constexpr uint16_t VIDEO_SEGMENT_MONOCHROME = 0xB000;
constexpr uint16_t VIDEO_SEGMENT_COLOUR = 0xB800;
constexpr uint8_t VIDEO_MODE_COLOUR_TEXT = 3;      // 80 x 25 colour
constexpr uint8_t VIDEO_MODE_MONOCHROME_TEXT = 7;  // 80 x 25 monochrome
constexpr uint8_t VIDEO_PAGE = 0;

// BIOS data area.
uint16_t bios_crt_port();        // 0040:0063
uint16_t bios_regen_bytes();     // 0040:004C
uint16_t bios_columns();         // 0040:004A
uint8_t bios_rows_minus_one();   // 0040:0084

// INT 10h.
void bios_set_video_mode(uint8_t mode);                                 // 00h
void bios_set_cursor_shape(uint16_t shape);                             // 01h
void bios_set_cursor(uint8_t page, uint8_t row, uint8_t column);        // 02h
void bios_get_cursor(uint8_t page, uint8_t* row, uint8_t* column);      // 03h

// Video memory of page 0 at the given segment.
uint8_t video_load(uint16_t segment, uint16_t position);
void video_store(uint16_t segment, uint16_t position, uint8_t character, uint8_t attribute);
// Moves `cells` cells from byte `row_bytes` to byte 0, ascending, then fills
// the `row_bytes` / 2 cells behind them with spaces in `attribute`.
void video_scroll(uint16_t segment, uint16_t row_bytes, uint16_t cells, uint8_t attribute);
