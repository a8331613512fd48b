// The network ROM's PXE services: the DHCP answer it kept, TFTP, and its
// unloading before the diskette boots.
#pragma once
#include <cstdint>

constexpr uint16_t PXE_OK = 0;
constexpr uint16_t PXE_NO_ENTRY = 0xFFFF;  // the ROM gave no usable entry point
constexpr uint16_t TFTP_NAME_BYTES = 128;  // the zero included
// A site-specific DHCP option that names the image in place of BOOT.QVT
// beside the boot program.
constexpr uint8_t IMAGE_NAME_OPTION = 224;

struct BootServer {
    uint32_t server;   // the TFTP server, network byte order as on the wire
    uint32_t gateway;
    char boot_file[TFTP_NAME_BYTES];
    char image_name[TFTP_NAME_BYTES];  // from the site option, or empty
    // A name longer than its field holds is kept cut; these give its length.
    uint16_t boot_file_length;
    uint16_t image_name_length;
    // The boot file came from the boot server's reply (proxy DHCP), not
    // from the DHCP acknowledgement.
    bool from_boot_server;
};

// Finds the ROM's entry point from what it passed at the entry; PXE_NO_ENTRY
// when it gave none.
uint16_t pxe_start();
// The boot server, the boot file and the site option, from the ROM's copies
// of the DHCP acknowledgement and of the boot server's reply: each from the
// one that names it, the boot server's first.
uint16_t pxe_boot_server(BootServer* out);
// The command line iPXE gives a program it chains (the words after its name
// in `chain`), to its first zero, cut to what `to` holds; false when the ROM
// is no iPXE or the line is empty.
bool pxe_command_line(char* to, uint16_t bytes, uint16_t* length);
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
// How far the ROM's network stack and its driver left memory.
enum UnloadStep : uint8_t {
    UNLOAD_DONE = 0,
    UNLOAD_CARD_NOT_STOPPED,  // the card still runs: nothing else was tried
    UNLOAD_STACK_KEPT,        // the card is stopped, the stack stays loaded
    UNLOAD_DRIVER_KEPT,       // the stack is gone, its driver stays loaded
};
enum RomMemory : uint8_t {
    ROM_MEMORY_NONE = 0,   // the ROM named no base memory of its own
    ROM_MEMORY_GIVEN_BACK,
    ROM_MEMORY_KEPT,       // the ROM did not unload: its memory stays taken
    ROM_MEMORY_APART,      // not just at the top of base memory: it stays taken
};
struct PxeUnload {
    UnloadStep step;
    uint16_t status;      // the failed call's, for a step other than UNLOAD_DONE
    RomMemory memory;
    uint16_t base_kib;    // the BIOS's count of base memory afterwards
};

// Shuts the card down, masks its interrupt at the PIC, unloads the stack
// and its driver, each call checked and the next made only when it
// succeeded; then gives the base memory the ROM held back to the BIOS's
// count when it lies just at the top of base memory, in one piece.
void pxe_unload(PxeUnload* out);
// What a status means for the user; nullptr when there is no text for it.
const char* pxe_status_text(uint16_t status);
