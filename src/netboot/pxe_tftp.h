// The ROM's TFTP client: a file's size, and the whole file read to
// extended memory.
#pragma once
#include <cstdint>

#include "netboot/pxe_dhcp.h"

uint16_t pxe_file_size(const BootServer& server, const char* name, uint32_t* size);
// A failed size query that a plain read may still get past: the server gave
// no size, or the ROM failed without saying why (iPXE, when the server takes
// no size option). Not a missing file, a refusal or a silent server.
bool pxe_size_not_given(uint16_t status);
// The whole file to `address` (physical, in extended memory): one read, or
// packet by packet when the ROM cannot. *read_bytes is what arrived; more
// than `size` when the file is larger (nothing is written past `size`).
uint16_t pxe_read_file(const BootServer& server, const char* name, uint32_t address, uint32_t size,
                       uint32_t* read_bytes);
