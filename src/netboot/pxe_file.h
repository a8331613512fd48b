// iPXE's file interface, there only when the ROM is iPXE: the command line
// of a program it chained, and files opened by URI, a relative one against
// the URI the program itself came from.
#pragma once
#include <cstdint>

// True when the ROM answers iPXE's check. The test build that takes the
// interface as missing (QVT_PXE_WITHOUT_FILE_API) answers false.
bool pxe_file_interface();
// The command line iPXE gives a program it chains (the words after its name
// in `chain`), to its first zero, cut to what `to` holds; false when the ROM
// is no iPXE or the line is empty.
bool pxe_command_line(char* to, uint16_t bytes, uint16_t* length);

// One file opened through the interface. Opening waits for the file's first
// bytes, or for the reason it cannot come (no such file, a refusal).
struct PxeFile {
    uint16_t handle;
    uint32_t size;     // as the server gave it; 0: not given
    uint16_t pending;  // bytes of the first piece, kept until the file is read
};
uint16_t pxe_file_open(const char* uri, PxeFile* file);
// The rest of the file to `address` (physical, in extended memory), to its
// end: *read_bytes is what arrived, more than `limit` when the file is
// larger (nothing is written past `limit`). A failure midway (the server
// stopped) is the ROM's status with what had arrived.
uint16_t pxe_file_read(PxeFile* file, uint32_t address, uint32_t limit, uint32_t* read_bytes);
void pxe_file_close(const PxeFile& file);
