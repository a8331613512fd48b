// Writing host files for extract and restore: whole files or none.
#pragma once
#include <cstddef>
#include <cstdint>

// Writes all `count` bytes at `offset`; false with errno set otherwise.
bool write_all_at(int fd, const uint8_t* bytes, size_t count, uint64_t offset);

// A DOS date and time (local time, as DOS keeps them) as a host time; false
// when the fields hold no real date or time.
bool dos_time_to_host(uint16_t date, uint16_t time, int64_t* seconds);
