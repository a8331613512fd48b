// DOS file handles: the image file and the source drive's files.
//
// Every call returns 0 on success or a DOS error code. A source file is named
// by a drive path ("A:\IO.SYS"); everything else names a file of the host.
#pragma once
#include <cstdint>

using FileHandle = uint16_t;

constexpr uint8_t ATTRIBUTE_READ_ONLY = 0x01;
constexpr uint8_t ATTRIBUTE_HIDDEN = 0x02;
constexpr uint8_t ATTRIBUTE_SYSTEM = 0x04;
constexpr uint8_t ATTRIBUTE_VOLUME = 0x08;
constexpr uint8_t ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint8_t ATTRIBUTE_ARCHIVE = 0x20;

constexpr uint8_t ACCESS_READ = 0x00;  // read access, compatibility sharing

constexpr uint16_t DOS_OK = 0x00;
constexpr uint16_t DOS_ERROR_FILE_NOT_FOUND = 0x02;
constexpr uint16_t DOS_ERROR_PATH_NOT_FOUND = 0x03;
constexpr uint16_t DOS_ERROR_TOO_MANY_OPEN = 0x04;
constexpr uint16_t DOS_ERROR_ACCESS_DENIED = 0x05;
constexpr uint16_t DOS_ERROR_INVALID_HANDLE = 0x06;
constexpr uint16_t DOS_ERROR_NO_MORE_FILES = 0x12;
constexpr uint16_t DOS_ERROR_WRITE_FAULT = 0x1D;
constexpr uint16_t DOS_ERROR_READ_FAULT = 0x1E;
constexpr uint16_t DOS_ERROR_GENERAL_FAILURE = 0x1F;
constexpr uint16_t DOS_ERROR_DISK_FULL = 0x27;            // insufficient disk space
constexpr uint16_t DOS_ERROR_DUPLICATE_NAME = 0x34;       // network twin of "exists"
constexpr uint16_t DOS_ERROR_FILE_EXISTS = 0x50;
constexpr uint16_t DOS_ERROR_CRITICAL_FAILED = 0x53;      // the critical-error handler answered "fail"
constexpr uint16_t DOS_ERROR_DUPLICATE_REDIRECTION = 0x55; // network twin of "exists"

// The drive the run reads (0 is A:), told once the command line has named it
// and before the image is created: a host whose drive letters are raw
// volumes refuses an image on the volume being read. DOS keeps nothing.
void dos_note_source_drive(uint8_t drive);
// INT 21h 4300h: the attributes of the named file or directory.
uint16_t dos_get_attributes(const char* path, uint8_t* attributes);
// INT 21h 4301h: sets the attributes of the named file.
uint16_t dos_set_attributes(const char* path, uint8_t attributes);
// INT 21h 3Ch: creates the file, or empties an existing one.
uint16_t dos_create(const char* path, uint8_t attributes, FileHandle* handle);
// INT 21h 5Bh: creates a new file; DOS_ERROR_FILE_EXISTS when the name is taken.
uint16_t dos_create_new(const char* path, uint8_t attributes, FileHandle* handle);
// INT 21h 3Dh.
uint16_t dos_open(const char* path, uint8_t access, FileHandle* handle);
// INT 21h 3Fh: *done may come back below count at the end of the file.
uint16_t dos_read(FileHandle handle, void* buffer, uint16_t count, uint16_t* done);
// INT 21h 40h: *done below count means the disk is full. A count of 0 at the
// end of the file changes nothing.
uint16_t dos_write(FileHandle handle, const void* buffer, uint16_t count, uint16_t* done);
// INT 21h 68h: everything written so far is on the disk. A host also puts a
// newly written file under its name here, once it is whole. A disk or quota
// found full only now gives DOS_ERROR_DISK_FULL, at the close too.
uint16_t dos_commit(FileHandle handle);
// INT 21h 3Eh.
uint16_t dos_close(FileHandle handle);
// INT 21h 41h.
uint16_t dos_delete(const char* path);
