#include "image_reader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host.h"
#include "host/exact_io.h"
#include "messages.h"

namespace {

// A pipe or device is copied to a temporary file; nothing endless is taken
// for an image.
constexpr uint64_t MAX_STREAM_BYTES = 256u << 20;

// Records are read through one window of the image, so that a walk over
// small files costs one read per window rather than one per record. One
// image is open at a time.
struct ReadWindow {
    int fd;            // -1: empty
    uint64_t offset;
    size_t length;
    uint8_t bytes[IMAGE_PIECE_BYTES];
};
ReadWindow read_window = {-1, 0, 0, {}};
// Pieces of data on their way to a host file, or of a stream to its copy.
uint8_t piece[IMAGE_PIECE_BYTES];

// Copies what cannot be read at will (a pipe, a device) to a temporary file,
// walking its records as they come: at the first record no capture makes,
// or behind as many records as a root holds, the walk of the copy will stop,
// so the stream is read no further.
bool copy_stream(int fd, Image* image) {
    const int copy = tool_open_scratch();
    if (copy < 0) {
        complain("%s: cannot make a temporary copy of the stream: %s", quoted(image->path).text,
                 tool_reason(errno));
        return false;
    }
    uint64_t size = 0;
    ImageWalk walk;
    walk_start(&walk, IMAGE_END_UNKNOWN);
    bool walk_ended = false;
    while (!walk_ended) {
        if (size >= MAX_STREAM_BYTES) {
            complain("%s: more than %llu MiB from a pipe or device; not a boot image", quoted(image->path).text, static_cast<unsigned long long>(MAX_STREAM_BYTES >> 20));
            tool_close(copy);
            return false;
        }
        const ssize_t got = os_read_some(fd, piece, sizeof piece);
        if (got < 0) {
            complain("%s: cannot read: %s", quoted(image->path).text, tool_reason(errno));
            tool_close(copy);
            return false;
        }
        if (got == 0) {
            break;
        }
        if (!os_write_exact(copy, piece, static_cast<size_t>(got))) {
            complain("%s: cannot make a temporary copy of the stream: %s", quoted(image->path).text,
                     tool_reason(errno));
            tool_close(copy);
            return false;
        }
        size += static_cast<uint64_t>(got);
        ImageEntry entry;
        while (!walk_ended && walk_ahead(&walk, &entry) == WALK_ENTRY && entry.data_offset <= size) {
            if (!os_read_exact_at(copy, entry.record, sizeof entry.record, entry.offset)) {
                complain("%s: cannot read the temporary copy: %s", quoted(image->path).text, tool_reason(errno));
                tool_close(copy);
                return false;
            }
            walk_ended = walk_record(&walk, &entry) != WALK_ENTRY;
        }
    }
    image->fd = copy;
    image->size = size;
    return true;
}

}  // namespace

bool image_load(const char* path, Image* image) {
    image->path = path;
    image->fd = -1;
    image->size = 0;
    memset(image->header, 0, sizeof image->header);
    read_window.fd = -1;
    HostFileKind kind;
    uint64_t size = 0;
    const int fd = tool_open_read(path, false, &kind, &size);
    if (kind == HOST_FILE_UNOPENED) {
        complain("%s: cannot open: %s", quoted(path).text, tool_reason(errno));
        return false;
    }
    if (kind == HOST_FILE_UNREAD) {
        complain("%s: cannot read: %s", quoted(path).text, tool_reason(errno));
        return false;
    }
    if (kind == HOST_FILE_DIRECTORY) {
        complain("%s: is a directory, not a boot image", quoted(path).text);
        tool_close(fd);
        return false;
    }
    if (kind == HOST_FILE_REGULAR) {
        image->fd = fd;
        image->size = size;
    } else {
        const bool copied = copy_stream(fd, image);
        tool_close(fd);
        if (!copied) {
            return false;
        }
    }
    const size_t header_bytes = image->size < IMAGE_HEADER_SIZE ? static_cast<size_t>(image->size) : IMAGE_HEADER_SIZE;
    if (!image_read(image, 0, image->header, header_bytes)) {
        complain("%s: cannot read: %s", quoted(path).text, tool_reason(errno));
        image_unload(image);
        return false;
    }
    return true;
}

void image_unload(Image* image) {
    if (image->fd >= 0) {
        tool_close(image->fd);
    }
    image->fd = -1;
    read_window.fd = -1;
}

bool image_read(const Image* image, uint64_t offset, void* out, size_t count) {
    if (offset > image->size || count > image->size - offset) {
        errno = EIO;
        return false;
    }
    ReadWindow& w = read_window;
    if (w.fd == image->fd && offset >= w.offset && offset - w.offset <= w.length &&
        count <= w.length - (offset - w.offset)) {
        memcpy(out, w.bytes + (offset - w.offset), count);
        return true;
    }
    if (count > sizeof w.bytes / 2) {
        return os_read_exact_at(image->fd, out, count, offset);
    }
    const uint64_t left = image->size - offset;
    const size_t length = left < sizeof w.bytes ? static_cast<size_t>(left) : sizeof w.bytes;
    w.fd = -1;
    if (!os_read_exact_at(image->fd, w.bytes, length, offset)) {
        return false;
    }
    w.fd = image->fd;
    w.offset = offset;
    w.length = length;
    memcpy(out, w.bytes, count);
    return true;
}

WalkStep walk_next(const Image* image, ImageWalk* walk, ImageEntry* entry) {
    const WalkStep ahead = walk_ahead(walk, entry);
    if (ahead != WALK_ENTRY) {
        return ahead;
    }
    if (!image_read(image, entry->offset, entry->record, FILE_RECORD_SIZE)) {
        return WALK_UNREADABLE;
    }
    return walk_record(walk, entry);
}

bool entry_copy_to(const Image* image, const ImageEntry& entry, FileWriter* writer, int fd, uint64_t at) {
    uint64_t done = 0;
    while (done < entry.size) {
        const uint64_t left = entry.size - done;
        const size_t count = left < sizeof piece ? static_cast<size_t>(left) : sizeof piece;
        // Through the window: a small file's data is mostly there already,
        // read with its record.
        if (!image_read(image, entry.data_offset + done, piece, count) ||
            !(writer != nullptr ? os_writer_write(writer, piece, count) : os_write_exact_at(fd, piece, count, at + done))) {
            return false;
        }
        done += count;
    }
    return true;
}
