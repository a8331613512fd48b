// The image files of the Linux host (hosted/image_files.h), and what only
// Linux has of them.
//
// - host_set_file_attributes: without the read-only bit the file becomes
//   writable by its owner again; with it, writable by nobody.
// - host_image_create: a dangling symbolic link counts as a name that exists.
// - host_image_write: one write(2) per call as long as the disk takes
//   everything, and every 4 MiB a start of writeback so that the closing
//   fsync finds little left; a full quota counts as a full disk.
// - host_image_commit, host_image_close: a full disk or quota found by the
//   flush or reported by the close gives DOS_ERROR_DISK_FULL.
#pragma once
#include "platform/hosted/image_files.h"

// The descriptor behind an open image slot; -1 for none.
int host_image_descriptor(int slot);
