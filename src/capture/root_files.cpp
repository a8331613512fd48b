// The root directory walk: each file found gets a progress line, a record
// built near and stored at the staging cursor, and its bytes read straight
// in behind it, in chunks as large as the contiguous room.
#include "capture/root_files.h"

#include <cstring>

#include "console/console.h"
#include "image/format.h"
#include "image/writer/staging_buffer.h"
#include "image/writer/stop.h"
#include "platform/memory.h"
#include "settings/exit_status.h"

char capture_line[CAPTURE_LINE_SIZE];

void report_read_error() {
    console_write(MESSAGE_DISKETTE_ERROR);
    fatal_stop(EXIT_READ_ERROR);
}

void read_chunk(FileHandle source, uint16_t n) {
    poll_escape();
    uint16_t done = 0;
    if (dos_read(source, cursor_address(), n, &done) != DOS_OK || done != n) {
        report_read_error();
    }
}

CaptureTally capture_root_files(uint8_t drive) {
    CaptureTally tally;
    tally.bytes_copied = IMAGE_HEADER_SIZE;
    memcpy(capture_line, ROOT_PATTERN, sizeof ROOT_PATTERN);
    capture_line[0] = static_cast<char>('A' + drive);

    FindRecord found;
    uint16_t search = dos_find_first(capture_line, SEARCH_EVERY_FILE, &found);
    bool first = true;
    while (search == DOS_OK) {
        ++tally.file_count;

        const size_t length = found_name_length(found);
        memcpy(capture_line + PATH_NAME_START, found.bytes + FIND_NAME, length);
        capture_line[PATH_NAME_START + length] = '\0';
        console_write(capture_line);
        console_write(PROGRESS_TAIL);

        FileHandle source = 0;
        if (dos_open(capture_line, ACCESS_READ, &source) != DOS_OK) {
            report_read_error();
        }

        // Every advance leaves at least MIN_ROOM, so the record always fits.
        uint8_t record[FILE_RECORD_SIZE];
        build_file_record(record, found);
        memory_store(cursor_address(), record, FILE_RECORD_SIZE);
        staging_advance(FILE_RECORD_SIZE);

        const uint32_t size = load_le32(found.bytes + FIND_SIZE);
        tally.bytes_copied += static_cast<uint64_t>(size) + FILE_RECORD_SIZE;
        for (uint32_t left = size; left != 0;) {
            const uint16_t chunk = staging.room <= left ? staging.room : static_cast<uint16_t>(left);
            read_chunk(source, chunk);
            staging_advance(chunk);
            left -= chunk;
        }
        dos_close(source);

        search = dos_find_next(&found);
        first = false;
    }
    // A search that failed has not read the directory to its end: an image of
    // the files before the failure would be a capture that lacks files.
    if (!dos_search_ended(search, first)) {
        report_read_error();
    }
    return tally;
}
