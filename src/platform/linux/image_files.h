// The image files of the Linux host (hosted/image_files.h), and what only
// Linux has of them.
//
// - host_set_file_attributes: without the read-only bit the file becomes
//   writable by its owner again; with it, writable by nobody.
// - host_image_create: a dangling symbolic link counts as a name that exists.
// - host_image_write: straight to the disk where the file system allows it,
//   else through the page cache (host/file_writer.h); a full quota or a file
//   size limit counts as a full disk, also when a request taken earlier
//   meets it.
// - host_image_commit, host_image_close: a full disk or quota found by the
//   flush or reported by the close gives DOS_ERROR_DISK_FULL.
#pragma once
#include "platform/hosted/image_files.h"

