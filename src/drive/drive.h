// A DOS drive over a FAT volume: absolute sector reads, the directory search
// of the root (INT 21h 4Eh and 4Fh) and its files opened and read, all with
// explicit records and no state of their own.
//
// drive_open takes a descriptor that its caller has opened for reading (a raw
// disk image or a block device; which path, which drive letter and what may
// be opened is the caller's policy) and holds it to drive_close. The FAT
// volume is mounted from that same open, so the boot sector, the directory
// and the file data always come from one source; sectors read whether or not
// the source holds a FAT volume. The search takes a name in DOS form
// ("*.*", "IO.SYS", no drive or directory) and keeps its state in the find
// record's reserved bytes, the first of which is left to the caller (a
// platform keeps its drive number there). A file is opened by name into a
// DriveFile that the caller owns and reads on from where it stands; the file
// the last search reported opens without a walk of the root. Errors are DOS
// error codes; reads go through the FAT reader's storage, which alone touches
// the descriptor. No heap, no exceptions, no host calls here.
#pragma once
#include <cstdint>

#include "fat/fat_volume.h"
#include "platform/search.h"

// The search state's first byte, which the drive never touches.
constexpr uint16_t DRIVE_SEARCH_OWNER = 0;

// The entry the last successful search reported, by its reported name.
struct DriveFound {
    bool valid;
    uint32_t serial;  // the volume's mount it came from
    char name[FIND_NAME_BYTES];
    uint8_t entry[DIRECTORY_ENTRY_BYTES];
};

struct Drive {
    int fd;          // the source; -1 when there is none
    FatMount mount;  // FAT_MOUNTED: volume is the source's FAT volume
    FatVolume volume;
    DriveFound last_found;
};

// Takes fd (-1: a drive with no source) whatever the outcome; the volume
// reads through a second descriptor of the same open. A record is a drive
// only from drive_open on: zero bytes are no closed drive.
void drive_open(Drive* drive, int fd);
// Gives both descriptors back; the record is then a drive with no source.
void drive_close(Drive* drive);
// The mounted volume; nullptr when there is no source or no FAT volume.
const FatVolume* drive_volume(const Drive* drive);
// DOS_OK when the volume is mounted, otherwise why not, as DOS says it:
// DOS_ERROR_PATH_NOT_FOUND for a drive with no source, DOS_ERROR_READ_FAULT
// for a boot sector that cannot be read (or a source that could not be opened
// a second time), DOS_ERROR_GENERAL_FAILURE for one that describes no FAT volume.
uint16_t drive_volume_status(const Drive* drive);

// INT 25h: `count` sectors of SECTOR_BYTES from logical sector `first`: 0,
// or why not as the host's error number (EIO for sectors past the end of
// the source).
int drive_read_sectors(const Drive* drive, uint32_t first, uint16_t count, void* buffer);
// Why the drive's volume last failed to read its source, for a search or a
// file that ended with DOS_ERROR_READ_FAULT (the host's error number; 0 when
// no read failed).
int drive_read_error(const Drive* drive);

// The first root entry that matches `name` and `attributes`: DOS_OK, or
// DOS_ERROR_NO_MORE_FILES when the root holds none, or the code of the
// failure that kept the root from being read to its end (see
// dos_search_ended). After any code but DOS_OK, Find Next finds no more.
uint16_t drive_find_first(Drive* drive, const char* name, uint8_t attributes, FindRecord* found);
// The next one, from the state drive_find_first left in the record.
uint16_t drive_find_next(Drive* drive, FindRecord* found);

// An open file of the root. The chain is checked as it is followed: a link
// that is free, bad or outside the volume, a chain that ends before the size
// or loops, all fail the read, and every read after it.
struct DriveFile {
    bool open;
    bool failed;              // a fault is final
    const FatVolume* volume;  // the drive's
    uint32_t serial;          // the volume's mount when the file was opened
    uint32_t size;            // from the directory entry
    uint32_t position;
    uint32_t first_cluster;
    uint32_t cluster;         // the cluster numbered cluster_index in the chain
    uint32_t cluster_index;
    bool tail_checked;        // the chain past the last cluster has been checked
    // Brent's cycle detection over the chain as it is followed.
    uint32_t tortoise;
    uint32_t power;
    uint32_t lambda;
    uint32_t steps;
};

// INT 21h 3Dh for reading: the root file `name` ("IO.SYS"). DOS_ERROR_
// FILE_NOT_FOUND for no such file (a directory, a label, a wildcard), the
// code of drive_volume_status when there is no volume, DOS_ERROR_READ_FAULT
// when the root cannot be read as far as the file.
uint16_t drive_file_open(Drive* drive, const char* name, DriveFile* file);
// INT 21h 3Fh: *done below count only at the end of the file. A file does not
// outlive the mount it was opened on.
uint16_t drive_file_read(DriveFile* file, void* buffer, uint16_t count, uint16_t* done);
// INT 21h 3Eh; DOS_ERROR_INVALID_HANDLE for a file not open.
uint16_t drive_file_close(DriveFile* file);
