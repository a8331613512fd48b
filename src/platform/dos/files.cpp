// DOS file handles (INT 21h): the image file and the source drive's files.
#include "platform/files.h"

#include "platform/dos/dos.h"

namespace {

constexpr uint16_t DOS_COMMIT_FIRST_VERSION = 0x031E;  // 3.30

// The major version fills the high byte, so versions compare as plain numbers: 3.20 gives 0314h,
// below 031Eh, and 4.0 gives 0400h, above it. Both halves are zero until dos_main has asked DOS.
uint16_t dos_version() {
    return static_cast<uint16_t>(dos_major << 8 | dos_minor);
}

// CX carries the attributes where the function takes them. `handle` is null for functions that
// return none, and on an error the caller's handle keeps its old value.
uint16_t path_call(uint16_t ax, uint16_t cx, const char* path, FileHandle* handle) {
    Registers r{};
    r.ax = ax;
    r.cx = cx;
    const uint16_t error = dos_call_with_buffer(&r, path);
    if (error == DOS_OK && handle != nullptr) {
        *handle = r.ax;
    }
    return error;
}

// AX holds the byte count only when the carry is clear; after a failure it holds the error code,
// so *done becomes 0 instead. A read also passes its buffer through the const pointer, though DOS
// fills it.
uint16_t transfer(uint16_t function, FileHandle handle, const void* buffer, uint16_t count, uint16_t* done) {
    Registers r{};
    r.ax = function;
    r.bx = handle;
    r.cx = count;
    const uint16_t error = dos_call_with_buffer(&r, buffer);
    *done = error == DOS_OK ? r.ax : 0;
    return error;
}

uint16_t handle_call(uint16_t ax, FileHandle handle) {
    Registers r{};
    r.ax = ax;
    r.bx = handle;
    return dos_call(&r);
}

}  // namespace

uint16_t dos_call(Registers* r) {
    int21_call(r);
    // On success AX stays in *r for the caller to take as a handle or a byte count.
    return (r->flags & FLAG_CARRY) != 0 ? r->ax : DOS_OK;
}

// DS and DX are overwritten here, so callers set only the other registers beforehand.
uint16_t dos_call_with_buffer(Registers* r, const void* buffer) {
    const FarAddress at = far_address(buffer);
    r->ds = at.segment;
    r->dx = at.offset;
    return dos_call(r);
}

uint16_t dos_get_attributes(const char* path, uint8_t* attributes) {
    Registers r{};
    r.ax = 0x4300;
    // CX is stored whatever the outcome, so *attributes counts only when DOS_OK comes back.
    const uint16_t error = dos_call_with_buffer(&r, path);
    *attributes = static_cast<uint8_t>(r.cx);
    return error;
}

uint16_t dos_set_attributes(const char* path, uint8_t attributes) {
    return path_call(0x4301, attributes, path, nullptr);
}

// DOS refuses nothing for the drive it reads.
void dos_note_source_drive(uint8_t drive) { (void)drive; }

uint16_t dos_create(const char* path, uint8_t attributes, FileHandle* handle) {
    return path_call(0x3C00, attributes, path, handle);
}

uint16_t dos_create_new(const char* path, uint8_t attributes, FileHandle* handle) {
    return path_call(0x5B00, attributes, path, handle);
}

uint16_t dos_open(const char* path, uint8_t access, FileHandle* handle) {
    // The access mode goes into AL, beside the function number in AH.
    return path_call(static_cast<uint16_t>(0x3D00 | access), 0, path, handle);
}

uint16_t dos_read(FileHandle handle, void* buffer, uint16_t count, uint16_t* done) {
    return transfer(0x3F00, handle, buffer, count, done);
}

uint16_t dos_write(FileHandle handle, const void* buffer, uint16_t count, uint16_t* done) {
    return transfer(0x4000, handle, buffer, count, done);
}

uint16_t dos_commit(FileHandle handle) {
    // Before 3.30 there is no commit call; the close then writes everything.
    if (dos_version() < DOS_COMMIT_FIRST_VERSION) {
        return DOS_OK;
    }
    return handle_call(0x6800, handle);
}

uint16_t dos_close(FileHandle handle) {
    return handle_call(0x3E00, handle);
}

uint16_t dos_delete(const char* path) {
    return path_call(0x4100, 0, path, nullptr);
}
