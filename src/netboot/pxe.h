// The network ROM's PXE entry: found once from what the ROM passed, then
// every call of the groups in pxe_dhcp.h, pxe_tftp.h, pxe_file.h and
// pxe_unload.h goes through it.
#pragma once
#include <cstdint>

constexpr uint16_t PXE_OK = 0;
constexpr uint16_t PXE_NO_ENTRY = 0xFFFF;  // the ROM gave no usable entry point
// Not the ROM's: the BIOS could not move what arrived to extended memory.
constexpr uint16_t PXE_MOVE_FAILED = 0xFFFE;
constexpr uint16_t TFTP_NAME_BYTES = 128;  // the zero included

// Finds the ROM's entry point from what it passed at the entry; PXE_NO_ENTRY
// when it gave none.
uint16_t pxe_start();
// What a status of a TFTP call or of iPXE's file interface (which gives
// HTTP's and TCP's failures as the nearest TFTP status) means for the user;
// nullptr when there is no text for it.
const char* pxe_status_text(uint16_t status);
