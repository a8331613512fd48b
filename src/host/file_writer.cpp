// The file writer's gathering of bytes into whole buffers, the same on
// every host; what becomes of a full buffer is each host's
// (host/direct_writes.h).
#include "host/file_writer.h"

#include <cerrno>
#include <cstring>

#include "host/direct_writes.h"

bool os_writer_write(FileWriter* writer, const void* bytes, size_t count) {
    if (writer->failure != 0) {
        errno = writer->failure;
        return false;
    }
    const auto* from = static_cast<const uint8_t*>(bytes);
    while (count > 0 && writer->direct) {
        const size_t room = WRITER_BUFFER_BYTES - writer->filled;
        const size_t k = count < room ? count : room;
        memcpy(os_direct_buffer(writer) + writer->filled, from, k);
        writer->filled += static_cast<uint32_t>(k);
        from += k;
        count -= k;
        if (writer->filled == WRITER_BUFFER_BYTES && !os_direct_submit(writer)) {
            return false;
        }
    }
    return count == 0 || os_ordinary_write(writer, from, count);
}
