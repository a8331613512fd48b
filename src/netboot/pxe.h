// The network ROM's PXE entry: found once from what the ROM passed, then
// every call of the groups in pxe_dhcp.h, pxe_tftp.h, pxe_file.h and
// pxe_unload.h goes through it.
#pragma once
#include <cstdint>

constexpr uint16_t PXE_OK = 0;
constexpr uint16_t PXE_NO_ENTRY = 0xFFFF;  // the ROM gave no usable entry point
constexpr uint16_t TFTP_NAME_BYTES = 128;  // the zero included

// Finds the ROM's entry point from what it passed at the entry; PXE_NO_ENTRY
// when it gave none.
uint16_t pxe_start();
