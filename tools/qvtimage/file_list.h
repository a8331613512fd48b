// The list that extract writes beside the files and that create reads: the
// boot type byte, and for each file in image order what a capture recorded
// of it beyond its bytes. Text, one line each, UTF-8 with line feeds:
//
//   # comment lines and blank lines mean nothing
//   boot-type extended                      (or standard)
//   0x27 1994-05-31 06:22:00 IO.SYS         attributes, date, time, name
//
// The attribute byte is given in hexadecimal, whole; the date and time are
// the packed fields as numbers, kept as they are even where they make no
// real date; the name is the rest of the line, in code page 437 as UTF-8.
// A file's size is not listed: it is the size of the file itself.
#pragma once
#include <cstddef>
#include <cstdint>

#include "image/format.h"
#include "platform/search.h"

// The two files extract writes beside the image's files, named longer than
// any 8.3 name, so that no file of the image can take either name: the
// boot sector, and this list.
constexpr const char* BOOT_SECTOR_FILE = "boot_sector.bin";
constexpr const char* FILE_LIST_NAME = "boot_image.txt";

// The list's opening lines: what it is, the boot type, the columns.
constexpr size_t FILE_LIST_OPENING_BYTES = 512;
size_t file_list_opening(uint8_t boot_type, char out[FILE_LIST_OPENING_BYTES]);
// A record's line, its line feed included.
constexpr size_t FILE_LIST_LINE_BYTES = 80;
size_t file_list_line(const uint8_t* record, char out[FILE_LIST_LINE_BYTES]);

enum ListLineKind : uint8_t {
    LIST_LINE_NOTHING,    // blank or a comment
    LIST_LINE_BOOT_TYPE,
    LIST_LINE_FILE,
    LIST_LINE_FAULT,      // no line a list holds
};
constexpr size_t LIST_FAULT_BYTES = 160;
struct ListLine {
    ListLineKind kind;
    BootType boot_type;
    // A file: what the directory search of a diskette reports of it, as the
    // capture builds its record from (build_file_record), but its size: 0.
    FindRecord found;
    char fault[LIST_FAULT_BYTES];  // what is wrong with the line
};
// One line, without its line feed (a carriage return before it is dropped
// too). A file's name must be an 8.3 name: 1 to 8 characters, and a dot and
// 1 to 3 more when it has an extension, none of them one that no DOS name
// holds; its attributes must be a file's, not a directory's or a label's.
void file_list_read_line(const char* text, size_t length, ListLine* line);
