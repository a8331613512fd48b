// Directory search (INT 21h 4Eh and 4Fh). DOS fills the record at the disk
// transfer address: it is pointed at the caller's record for each call and
// put back afterwards, so that nothing else ever sees it moved.
#include "platform/search.h"

#include "platform/dos/dos.h"
#include "platform/files.h"

namespace {

uint16_t search_call(uint16_t function, const char* pattern, uint8_t attributes, FindRecord* found) {
    Registers r{};
    r.ax = 0x2F00;
    int21_call(&r);
    const uint16_t saved_segment = r.es;
    const uint16_t saved_offset = r.bx;

    r = Registers{};
    r.ax = 0x1A00;
    dos_call_with_buffer(&r, found->bytes);

    r = Registers{};
    r.ax = function;
    r.cx = attributes;
    critical_error_failed = 0;
    uint16_t error = pattern != nullptr ? dos_call_with_buffer(&r, pattern) : dos_call(&r);
    // FreeDOS ends a search at a directory sector it cannot read with "no
    // more files", once the critical error is failed: that is no end of the
    // directory.
    if (critical_error_failed != 0) {
        error = DOS_ERROR_CRITICAL_FAILED;
    }

    r = Registers{};
    r.ax = 0x1A00;
    r.ds = saved_segment;
    r.dx = saved_offset;
    int21_call(&r);
    return error;
}

}  // namespace

uint16_t dos_find_first(const char* pattern, uint8_t attributes, FindRecord* found) {
    return search_call(0x4E00, pattern, attributes, found);
}

uint16_t dos_find_next(FindRecord* found) {
    return search_call(0x4F00, nullptr, 0, found);
}
