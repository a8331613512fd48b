// Source drives on Windows: a letter names a raw drive (\\.\A:) or, when
// QVTBOOT_DRIVE_<letter> is set, a diskette image file.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint8_t DRIVE_COUNT = 26;  // A: to Z:

// The image file that QVTBOOT_DRIVE_<letter> names, in UTF-16; false when
// the variable is not set (or empty), and the letter is a raw drive.
bool host_source_image_path(uint8_t drive, wchar_t* path, size_t size);

// Source files, read through the drive: handles with SOURCE_HANDLE_FLAG set.
constexpr uint16_t SOURCE_HANDLE_FLAG = 0x8000;
uint16_t host_source_open(const char* path, uint16_t* handle);
uint16_t host_source_read(uint16_t handle, void* buffer, uint16_t count, uint16_t* done);
uint16_t host_source_close(uint16_t handle);
