// Temporary files: beside a file that is being made, a hidden name that no
// other run takes and that fits wherever the final name fits; and unnamed
// ones for a program's own scratch copies.
#pragma once
#include <sys/types.h>

#include <climits>

constexpr size_t HOST_TEMPORARY_NAME_BYTES = NAME_MAX + 1;

// Creates ".NAME." and 12 random letters and digits in the directory
// `directory_fd`, never over an existing file; a long NAME is shortened so
// that the whole fits NAME_MAX. Gives the descriptor, opened for writing,
// and the name in `temporary_name`; -1 with errno set when none can be made.
int os_create_temporary(int directory_fd, const char* name, mode_t mode,
                          char temporary_name[HOST_TEMPORARY_NAME_BYTES]);

// A file for reading and writing in $TMPDIR (or /tmp) that no name reaches
// and that goes when it is closed; -1 with errno set when none can be made.
// Where the file system makes only named files, "PROGRAM-" and six random
// characters name it for the moment until it is unlinked.
int os_create_unnamed_temporary(const char* program);
