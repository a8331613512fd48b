// The image files of the Windows host (hosted/image_files.h), and what only
// Windows has of them.
//
// - host_set_file_attributes: a source's image file is refused.
// - host_image_create: a reserved device name (CON, NUL, PRN, AUX, COM1-9,
//   LPT1-9 and COM or LPT with a superscript 1-3, with any extension), a
//   directory, a read-only file, a source's image file and any path on the
//   drive the run reads raw are refused with DOS_ERROR_ACCESS_DENIED.
// - host_image_commit: the move into place is made with write-through.
#pragma once
#include "platform/hosted/image_files.h"

// True when the path, a UTF-16 full path, names a reserved device.
bool host_is_device_name(const wchar_t* path);
