// The PXE entry: !PXE when the ROM has one, PXENV+ otherwise, and the call
// through it.
#include <cstring>

#include "netboot/netboot.h"
#include "netboot/pxe_call.h"

// Picks one real-mode entry point and makes it the way for later calls. pxe_start checks the far
// pointers pxe_bang_pointer and pxe_plus_pointer in that order, and stores its choice in
// pxe_entry, with pxe_entry_is_bang telling which kind it is. It has to succeed before pxe_call is
// used. The helpers for far reads and name copies keep no state of their own.
uint32_t pxe_bang_structure;

namespace {

// !PXE and PXENV+ as the ROM lays them out.
constexpr const char* BANG_SIGNATURE = "!PXE";
constexpr uint16_t BANG_ENTRY_SP = 0x10;
constexpr const char* PLUS_SIGNATURE = "PXENV+";
constexpr uint16_t PLUS_VERSION = 0x06;
constexpr uint16_t PLUS_RM_ENTRY = 0x0A;
// These four bytes end at 0x28 + 4 = 0x2C, exactly PXE_STRUCTURE_BYTES, so a field further on
// would need a longer read.
constexpr uint16_t PLUS_BANG_POINTER = 0x28;
constexpr uint16_t PLUS_VERSION_WITH_BANG = 0x0201;

struct StatusText {
    uint16_t status;
    const char* text;
};
constexpr StatusText STATUS_TEXTS[] = {
    {0x03, "iPXE fetches no such URI (a scheme it was built without)"},
    {0x11, "the server cannot be reached"},
    {0x32, "the server did not answer"},
    {0x35, "the server stopped sending"},
    {0x38, "the server refused the connection"},
    {0x39, "the connection was reset (refused, or broken off)"},
    {0x3B, "no such file on the server (HTTP 404, or TFTP's file not found)"},
    {0x3C, "the server refused access (HTTP 403, or TFTP's access violation)"},
    {0x3E, "the server gave no file size"},
    {PXE_MOVE_FAILED, "the BIOS could not move it to extended memory"},
};

// Writes *entry only once the signature matches; a null pointer, another signature or a zero entry
// gives false.
bool bang_entry(uint32_t far_pointer, uint32_t* entry) {
    uint8_t structure[PXE_STRUCTURE_BYTES];
    if (far_pointer == 0) {
        return false;
    }
    pxe_read_far(far_pointer, structure, sizeof structure);
    if (memcmp(structure, BANG_SIGNATURE, strlen(BANG_SIGNATURE)) != 0) {
        return false;
    }
    memcpy(entry, structure + BANG_ENTRY_SP, sizeof *entry);
    return *entry != 0;
}

}  // namespace

// The block must begin with its 16-bit status. With a result of 1, a status of 0x3B gives 0x3B,
// and a status of 0 gives 1.
uint16_t pxe_call(uint16_t opcode, void* block) {
    const uint16_t result = pxe_api(opcode, block);
    const uint16_t status = *static_cast<uint16_t*>(block);
    if (result == PXE_OK && status == PXE_OK) {
        return PXE_OK;
    }
    return status != PXE_OK ? status : result;
}

void pxe_read_far(uint32_t far_pointer, void* to, uint16_t count) {
    // The target is addressed in segment 0 with a 16-bit offset, so `to` must lie in the first 64
    // KiB.
    far_copy(0, static_cast<uint16_t>(physical(to)), far_segment(far_pointer), far_offset(far_pointer), count);
}

// `to` must hold TFTP_NAME_BYTES. With 200 bytes and no zero among them, 127 are copied, to[127]
// ends the text and 200 is returned; a result of 128 or more therefore means a cut name.
uint16_t pxe_copy_name(char* to, const uint8_t* from, uint16_t count) {
    const void* zero = memchr(from, 0, count);
    const uint16_t text = zero == nullptr ? count : static_cast<uint16_t>(static_cast<const uint8_t*>(zero) - from);
    const uint16_t length = text < TFTP_NAME_BYTES - 1 ? text : TFTP_NAME_BYTES - 1;
    memcpy(to, from, length);
    to[length] = 0;
    return text;
}

uint16_t pxe_start() {
    uint32_t entry = 0;
    if (bang_entry(pxe_bang_pointer, &entry)) {
        pxe_entry = entry;
        pxe_entry_is_bang = 1;
        pxe_bang_structure = pxe_bang_pointer;
        return PXE_OK;
    }
    uint8_t structure[PXE_STRUCTURE_BYTES];
    if (pxe_plus_pointer == 0) {
        return PXE_NO_ENTRY;
    }
    pxe_read_far(pxe_plus_pointer, structure, sizeof structure);
    // strlen leaves out the literal's zero: the signature fills bytes 0 to 5, and byte 6 already
    // belongs to the version.
    if (memcmp(structure, PLUS_SIGNATURE, strlen(PLUS_SIGNATURE)) != 0) {
        return PXE_NO_ENTRY;
    }
    uint32_t bang = 0;
    uint16_t version = 0;
    memcpy(&version, structure + PLUS_VERSION, sizeof version);
    memcpy(&bang, structure + PLUS_BANG_POINTER, sizeof bang);
    // The version is tested first because older structures do not define the !PXE pointer; if that
    // pointer leads nowhere usable, PXENV+'s own entry is taken below.
    if (version >= PLUS_VERSION_WITH_BANG && bang_entry(bang, &entry)) {
        pxe_entry = entry;
        pxe_entry_is_bang = 1;
        pxe_bang_structure = bang;
        return PXE_OK;
    }
    memcpy(&entry, structure + PLUS_RM_ENTRY, sizeof entry);
    if (entry == 0) {
        return PXE_NO_ENTRY;
    }
    pxe_entry = entry;
    pxe_entry_is_bang = 0;
    return PXE_OK;
}

const char* pxe_status_text(uint16_t status) {
    for (const StatusText& entry : STATUS_TEXTS) {
        if (entry.status == status) {
            return entry.text;
        }
    }
    return nullptr;
}
