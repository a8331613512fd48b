// The DOS and BIOS services of the test platform.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fake/fake_platform.h"
#include "platform/disk.h"
#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "platform/search.h"
#include "platform/standard_streams.h"
#include "platform/video.h"

namespace {

// Answers the core's DOS and BIOS calls from the global platform. A service that can fail on
// demand first logs its call, then asks fault() whether to fail, and only then changes files,
// drives or memory; that order matters because fault() takes the latest log entry as the name of
// the call. Open handles live in two tables of this file, one for host files and one for source
// files, while a directory search keeps its place in the caller's record.
constexpr FileHandle FIRST_HOST_HANDLE = 5;
// Well above the host handles, because dos_close looks among the sources first and tells the two
// kinds apart by number alone.
constexpr FileHandle FIRST_SOURCE_HANDLE = 100;

// Only the path is kept, so each write looks its file up in fake.files again.
struct OpenHost {
    std::string path;
};
// The file is an index into the drive's list, so a test must not reorder that list while a handle
// is open; position is where the next read starts.
struct OpenSource {
    uint8_t drive;
    size_t file;
    uint32_t position;
};
std::map<FileHandle, OpenHost> open_hosts;
std::map<FileHandle, OpenSource> open_sources;
FileHandle next_handle = FIRST_HOST_HANDLE;

// Counts a fallible call and tells whether it is the one to fail.
bool fault() {
    // With fail_call 3 only the third call fails, and with persistent the fourth and later ones
    // too. With 0 none fails, yet the calls are still counted and named, so a first run without
    // faults shows a test which numbers it can fail.
    ++fake.fallible_calls;
    fake.fallible.push_back(fake.log.back());
    if (fake.fail_call == 0) {
        return false;
    }
    const bool fails = fake.persistent ? fake.fallible_calls >= fake.fail_call
                                       : fake.fallible_calls == fake.fail_call;
    if (fails) {
        fake.faults.push_back(fake.log.back());
    }
    return fails;
}

void record(const std::string& what) {
    fake.log.push_back(what);
}

// A value of 0 or more overrides the true size, so a search can promise 1000 bytes for a file
// whose reads yield 600.
uint32_t reported_size(const FakeSourceFile& f) {
    return f.reported_size >= 0 ? static_cast<uint32_t>(f.reported_size)
                                : static_cast<uint32_t>(f.data.size());
}

// Search state in the record's reserved bytes: drive, then the next index.
void fill_found(FindRecord* found, uint8_t drive, uint32_t index) {
    const FakeSourceFile& f = fake.drives[drive].files[index];
    // Clearing starts at the attribute, so the search state in front of it is left to the lines
    // that set it.
    memset(found->bytes + FIND_ATTRIBUTE, 0, FIND_RECORD_BYTES - FIND_ATTRIBUTE);
    found->bytes[0] = drive;
    // This is the index of the entry just found; dos_find_next adds 1 to it before searching on.
    // memcpy is used because the bytes at offset 1 need not be aligned for a 32-bit value.
    memcpy(found->bytes + 1, &index, 4);
    found->bytes[FIND_ATTRIBUTE] = f.attributes;
    memcpy(found->bytes + FIND_TIME, &f.time, 2);
    memcpy(found->bytes + FIND_DATE, &f.date, 2);
    const uint32_t size = reported_size(f);
    memcpy(found->bytes + FIND_SIZE, &size, 4);
    memcpy(found->bytes + FIND_NAME, f.name.data(), std::min<size_t>(f.name.size(), FIND_NAME_BYTES));
    if (f.name.size() < FIND_NAME_BYTES) {
        found->bytes[FIND_NAME + f.name.size()] = 0;
    }
}

// Gives the first entry at or after index that the mask admits. An index past the end of the list
// is no error of its own: it gives search_end, as a used-up directory does.
uint16_t search_from(FindRecord* found, uint8_t drive, uint32_t index, uint8_t attributes) {
    auto d = fake.drives.find(drive);
    if (d == fake.drives.end()) {
        return DOS_ERROR_PATH_NOT_FOUND;
    }
    // As in DOS, hidden, system and directory entries appear only if the mask names each such bit
    // they carry, while read-only or archive bits never hide a file. A hidden system file is thus
    // skipped when only hidden was asked for. Volume labels are skipped whatever the mask.
    const uint8_t special = ATTRIBUTE_HIDDEN | ATTRIBUTE_SYSTEM | ATTRIBUTE_DIRECTORY;
    for (uint32_t i = index; i < d->second.files.size(); ++i) {
        const uint8_t a = d->second.files[i].attributes;
        if ((a & ATTRIBUTE_VOLUME) != 0 || (a & special & ~attributes) != 0) {
            continue;
        }
        fill_found(found, drive, i);
        found->bytes[FIND_STATE_BYTES - 1] = attributes;  // the search attributes
        return DOS_OK;
    }
    return fake.search_end;
}

}  // namespace

void fake_forget_handles() {
    open_hosts.clear();
    open_sources.clear();
    // Host handles count up from here in every run: left to grow across the
    // runs of one process they reach the source handles, and closing the
    // image then closes a source instead.
    next_handle = FIRST_HOST_HANDLE;
}

// Process ----------------------------------------------------------------------
void dos_exit(uint8_t status) {
    record("exit " + std::to_string(status));
    fake.exit_status = status;
    // The process's end closes its files, so a later run cannot reach them through an old handle.
    open_hosts.clear();
    open_sources.clear();
    // Does not return: control goes back to the setjmp of fake_run or fake_call, whichever set the
    // jump last, and that function must still be active.
    std::longjmp(fake.exit_jump, 1);
}

// Memory -----------------------------------------------------------------------
bool dos_allocate(uint16_t paragraphs, uint8_t** block, uint16_t* largest) {
    record("allocate " + std::to_string(paragraphs));
    ++fake.allocations;
    // A request larger than the free block fails before fault() is reached, so it is not counted
    // as a fallible call.
    if (paragraphs > fake.free_paragraphs || fault()) {
        *largest = fake.free_paragraphs;
        return false;
    }
    // The extra paragraph leaves room to move the start up to a paragraph boundary. The platform
    // holds one block at a time, since assigning here replaces the previous contents. The 0xCC
    // fill keeps fresh memory from looking zeroed.
    fake.memory.assign(static_cast<size_t>(paragraphs) * PARAGRAPH_BYTES + PARAGRAPH_BYTES, 0xCC);
    uintptr_t at = reinterpret_cast<uintptr_t>(fake.memory.data());
    // Rounds up to the next multiple of a paragraph: with 16 bytes, 0x1008 becomes 0x1010, and
    // 0x1010 stays as it is.
    at = (at + PARAGRAPH_BYTES - 1) & ~static_cast<uintptr_t>(PARAGRAPH_BYTES - 1);
    *block = reinterpret_cast<uint8_t*>(at);
    fake.free_paragraphs = static_cast<uint16_t>(fake.free_paragraphs - paragraphs);
    return true;
}

// A store or load must lie wholly inside the allocated block.
void check_in_block(const uint8_t* at, uint16_t count) {
    const uint8_t* first = fake.memory.data();
    const uint8_t* end = first + fake.memory.size();
    // A range may end exactly at end, one past the last byte. These calls have no status to
    // return, so a stray access stops the whole test program.
    if (at < first || at + count > end) {
        std::abort();
    }
}

void memory_store(uint8_t* to, const void* from, uint16_t count) {
    check_in_block(to, count);
    memcpy(to, from, count);
}

void memory_load(void* to, const uint8_t* from, uint16_t count) {
    check_in_block(from, count);
    memcpy(to, from, count);
}

void host_print(const char* text) { fake.printed += text; }

void host_note_refused_argument(int index) { fake.refused_argument = index; }

// Image files -------------------------------------------------------------------
uint16_t dos_get_attributes(const char* path, uint8_t* attributes) {
    *attributes = 0;
    // A directory wins over a file of the same path. The call is neither logged nor counted as
    // fallible, so it does not shift the numbers that fail_call refers to.
    if (std::find(fake.directories.begin(), fake.directories.end(), path) != fake.directories.end()) {
        *attributes = ATTRIBUTE_DIRECTORY;
        return DOS_OK;
    }
    auto f = fake.files.find(path);
    if (f == fake.files.end()) return DOS_ERROR_FILE_NOT_FOUND;
    *attributes = f->second.attributes;
    return DOS_OK;
}

uint16_t dos_set_attributes(const char* path, uint8_t attributes) {
    record(std::string("attributes ") + path);
    auto f = fake.files.find(path);
    // fault() stands first so that the call is counted even when the path does not exist.
    if (fault() || f == fake.files.end()) {
        return DOS_ERROR_FILE_NOT_FOUND;
    }
    f->second.attributes = attributes;
    return DOS_OK;
}

// Shared by both creates. With fresh set an existing path is an error; without it the file is
// emptied and takes the new attributes, unless it is read-only.
static uint16_t create(const char* path, uint8_t attributes, FileHandle* handle, bool fresh) {
    record(std::string(fresh ? "create new " : "create ") + path);
    if (fault() || fake.create_fails) {
        return DOS_ERROR_ACCESS_DENIED;
    }
    if (fake.create_error != 0) {
        return fake.create_error;
    }
    auto f = fake.files.find(path);
    if (f != fake.files.end()) {
        if (fresh) {
            return DOS_ERROR_FILE_EXISTS;
        }
        if ((f->second.attributes & ATTRIBUTE_READ_ONLY) != 0) {
            return DOS_ERROR_ACCESS_DENIED;
        }
    }
    fake.files[path] = FakeHostFile{{}, attributes};
    *handle = next_handle++;
    open_hosts[*handle] = OpenHost{path};
    return DOS_OK;
}

void dos_note_source_drive(uint8_t drive) { fake.noted_drive = drive; }

uint16_t dos_create(const char* path, uint8_t attributes, FileHandle* handle) {
    return create(path, attributes, handle, false);
}

uint16_t dos_create_new(const char* path, uint8_t attributes, FileHandle* handle) {
    return create(path, attributes, handle, true);
}

uint16_t dos_write(FileHandle handle, const void* buffer, uint16_t count, uint16_t* done) {
    record("write " + std::to_string(count));
    *done = 0;
    auto h = open_hosts.find(handle);
    if (h == open_hosts.end()) {
        return DOS_ERROR_INVALID_HANDLE;
    }
    // The piece is noted before the failure test, so a failed write takes a number too, and
    // write_error_at_piece 1 stops the first write.
    fake.pieces.push_back(count);
    const size_t piece = fake.pieces.size();
    if (fault() || static_cast<int>(piece) == fake.write_error_at_piece) {
        return DOS_ERROR_WRITE_FAULT;
    }
    std::vector<uint8_t>& data = fake.files[h->second.path].data;
    uint64_t used = 0;
    for (const auto& [path, file] : fake.files) {
        used += file.data.size();
    }
    // disk_space covers all host files together, hence the sum above. With room for 1000 bytes and
    // 900 used, a write of 512 stores 100 and still returns DOS_OK: as in DOS, a full disk shows
    // only in the count done.
    const uint64_t free = fake.disk_space > used ? fake.disk_space - used : 0;
    const uint16_t stored = static_cast<uint16_t>(std::min<uint64_t>(count, free));
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    data.insert(data.end(), bytes, bytes + stored);
    *done = stored;
    // Keys arrive only after their piece was accepted, so a test can place a key press between two
    // given writes; a write that returned an error brings none.
    auto arriving = fake.keys_after_piece.find(piece);
    if (arriving != fake.keys_after_piece.end()) {
        fake.keys.insert(fake.keys.end(), arriving->second.begin(), arriving->second.end());
    }
    return DOS_OK;
}

uint16_t dos_commit(FileHandle handle) {
    record("commit");
    // A bad handle or a set commit_error returns before fault(), so those commits are not counted
    // as fallible.
    if (open_hosts.count(handle) == 0) {
        return DOS_ERROR_INVALID_HANDLE;
    }
    if (fake.commit_error != 0) {
        return fake.commit_error;
    }
    return fault() || fake.commit_fails ? DOS_ERROR_WRITE_FAULT : DOS_OK;
}

uint16_t dos_close(FileHandle handle) {
    // The erase both finds the table and ends the handle before any failure is decided, so a close
    // that reports an error has still closed it.
    if (open_sources.erase(handle) != 0) {
        record("close source");
        return fault() ? DOS_ERROR_INVALID_HANDLE : DOS_OK;
    }
    record("close");
    if (open_hosts.erase(handle) == 0) {
        return DOS_ERROR_INVALID_HANDLE;
    }
    if (fake.close_error != 0) {
        return fake.close_error;
    }
    return fault() || fake.close_fails ? DOS_ERROR_WRITE_FAULT : DOS_OK;
}

uint16_t dos_delete(const char* path) {
    record(std::string("delete ") + path);
    if (fault()) {
        return DOS_ERROR_ACCESS_DENIED;
    }
    return fake.files.erase(path) != 0 ? DOS_OK : DOS_ERROR_FILE_NOT_FOUND;
}

// Source drives ----------------------------------------------------------------
bool dos_absolute_read(uint8_t drive, uint16_t count, uint32_t first, void* buffer) {
    record("absolute read " + std::to_string(drive));
    auto d = fake.drives.find(drive);
    // Only a read of one sector at number 0 is served, which is the boot sector; other requests
    // fail just as an unreadable drive does.
    if (fault() || d == fake.drives.end() || !d->second.readable || count != 1 || first != 0) {
        return false;
    }
    // A test that replaces the sector must give it at least 512 bytes.
    memcpy(buffer, d->second.sector.data(), 512);
    return true;
}

uint16_t dos_find_first(const char* pattern, uint8_t attributes, FindRecord* found) {
    record(std::string("find first ") + pattern);
    if (fault()) {
        return fake.search_error;
    }
    // The letter must be upper case: 'A' gives 0 and 'B' gives 1. The rest of the pattern is not
    // matched, so each file of the drive is a candidate.
    const uint8_t drive = static_cast<uint8_t>(pattern[0] - 'A');
    return search_from(found, drive, 0, attributes);
}

uint16_t dos_find_next(FindRecord* found) {
    record("find next");
    if (fault()) {
        return fake.search_error;
    }
    uint32_t index = 0;
    // Drive, index and mask all come from the caller's record, which must come back unchanged
    // between calls. After entry 4 the search goes on at 5.
    memcpy(&index, found->bytes + 1, 4);
    return search_from(found, found->bytes[0], index + 1, found->bytes[FIND_STATE_BYTES - 1]);
}

uint16_t dos_open(const char* path, uint8_t access, FileHandle* handle) {
    record(std::string("open ") + path);
    // Three characters are the least because the name is compared from path + 3, past the letter,
    // colon and backslash.
    if (fault() || access != ACCESS_READ || strlen(path) < 3) {
        return DOS_ERROR_ACCESS_DENIED;
    }
    const uint8_t drive = static_cast<uint8_t>(path[0] - 'A');
    auto d = fake.drives.find(drive);
    if (d == fake.drives.end()) {
        return DOS_ERROR_PATH_NOT_FOUND;
    }
    for (size_t i = 0; i < d->second.files.size(); ++i) {
        const FakeSourceFile& f = d->second.files[i];
        // The comparison is exact, case included. Directories and volume labels do not match, so
        // opening one ends in file not found.
        if (f.name == path + 3 && (f.attributes & (ATTRIBUTE_DIRECTORY | ATTRIBUTE_VOLUME)) == 0) {
            if (f.open_fails) {
                return DOS_ERROR_ACCESS_DENIED;
            }
            *handle = static_cast<FileHandle>(FIRST_SOURCE_HANDLE + open_sources.size());
            open_sources[*handle] = OpenSource{drive, i, 0};
            return DOS_OK;
        }
    }
    return DOS_ERROR_FILE_NOT_FOUND;
}

uint16_t dos_read(FileHandle handle, void* buffer, uint16_t count, uint16_t* done) {
    record("read " + std::to_string(count));
    fake.reads.push_back(count);
    *done = 0;
    auto h = open_sources.find(handle);
    if (h == open_sources.end()) {
        return DOS_ERROR_INVALID_HANDLE;
    }
    if (fault()) {
        return DOS_ERROR_READ_FAULT;
    }
    const std::vector<uint8_t>& data = fake.drives[h->second.drive].files[h->second.file].data;
    // At the end of the data a read returns DOS_OK with 0 bytes, which is how DOS shows the end of
    // a file: 1000 bytes read 512 at a time give 512, 488, then 0. The size a search reports plays
    // no part here.
    const size_t left = data.size() > h->second.position ? data.size() - h->second.position : 0;
    const size_t n = std::min<size_t>(count, left);
    if (n != 0) {
        memcpy(buffer, data.data() + h->second.position, n);
    }
    h->second.position += static_cast<uint32_t>(n);
    *done = static_cast<uint16_t>(n);
    return DOS_OK;
}

// Keyboard ---------------------------------------------------------------------
bool bios_key_waiting() {
    return !fake.keys.empty();
}

uint16_t bios_read_key() {
    // The real BIOS call waits for a key; giving 0 instead keeps a test with an empty queue from
    // hanging.
    if (fake.keys.empty()) {
        return 0;
    }
    const uint16_t key = fake.keys.front();
    fake.keys.pop_front();
    ++fake.keys_read;
    record("key " + std::to_string(key));
    return key;
}

// Interrupts -------------------------------------------------------------------
void dos_set_break_check(bool on) {
    record(on ? "break check on" : "break check off");
}
// Like the other services of this group it changes nothing but the log, so its place among the
// entries is what a test can check.
void disable_interrupts() {
    record("cli");
}
void enable_interrupts() {
    record("sti");
}
void install_break_handler() {
    record("vector 23h");
}
void install_critical_error_handler() {
    record("vector 24h");
}

// Video ------------------------------------------------------------------------
uint16_t bios_crt_port() {
    return fake.crt_port;
}
uint16_t bios_regen_bytes() {
    return fake.regen_bytes;
}
uint16_t bios_columns() {
    return fake.columns;
}
uint8_t bios_rows_minus_one() {
    return fake.rows_minus_one;
}

void bios_set_video_mode(uint8_t mode) {
    // Modes 3 and 7 are 80 x 25; the switch clears the page and homes the cursor.
    fake.modes_set.push_back(mode);
    fake.columns = 80;
    fake.rows_minus_one = 24;
    // Must follow the two geometry lines, because the page is sized from them.
    fake_clear_page();
    fake.cursor_row = 0;
    fake.cursor_column = 0;
}

void bios_set_cursor_shape(uint16_t shape) {
    fake.shapes.push_back(shape);
    record("shape " + std::to_string(shape));
}

// Only page 0 has a cursor: a move on another page is dropped, and bios_get_cursor answers row 0,
// column 0 for it.
void bios_set_cursor(uint8_t page, uint8_t row, uint8_t column) {
    if (page == 0) {
        fake.cursor_row = row;
        fake.cursor_column = column;
    }
}

void bios_get_cursor(uint8_t page, uint8_t* row, uint8_t* column) {
    *row = page == 0 ? fake.cursor_row : 0;
    *column = page == 0 ? fake.cursor_column : 0;
}

// The segment is ignored. An offset outside the page raises a flag that stays up until the next
// reset, so a test can check it after the run.
uint8_t video_load(uint16_t, uint16_t position) {
    if (position >= fake.page.size()) {
        fake.stored_outside = true;
        return 0;
    }
    return fake.page[position];
}

void video_store(uint16_t, uint16_t position, uint8_t character, uint8_t attribute) {
    // The position must be the even offset of a cell's character, with room for the attribute
    // after it: on a 4000-byte page 3998 is the last one accepted.
    if (static_cast<size_t>(position) + 1 >= fake.page.size() || position % 2 != 0) {
        fake.stored_outside = true;
        return;
    }
    fake.page[position] = character;
    fake.page[position + 1] = attribute;
}

// cells counts what is kept, not the whole page. For 80 x 25, row_bytes 160 and cells 1920 move
// 3840 bytes up one row and blank offsets 3840 to 3999.
void video_scroll(uint16_t, uint16_t row_bytes, uint16_t cells, uint8_t attribute) {
    ++fake.scrolls;
    const size_t moved = static_cast<size_t>(cells) * 2;
    if (row_bytes + moved > fake.page.size()) {
        fake.stored_outside = true;
        return;
    }
    // Source and target overlap, which memmove allows and memcpy does not.
    memmove(fake.page.data(), fake.page.data() + row_bytes, moved);
    for (size_t i = 0; i < row_bytes; i += 2) {
        fake.page[moved + i] = 0x20;
        fake.page[moved + i + 1] = attribute;
    }
}
