// Host paths looked up as a DOS file system would: each component taken
// case-insensitively from its directory where the exact name does not exist,
// since DOS names arrive in upper case.
#include "platform/linux/path_lookup.h"

#include <dirent.h>
#include <string.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares like a DOS file system: letters a to z without regard to case,
// every other byte exactly.
bool same_name_any_case(const char* a, const char* b, size_t b_length) {
    size_t i = 0;
    for (; i < b_length; ++i) {
        if (a[i] == '\0' || ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return a[i] == '\0';
}

// Looks in directory for an entry matching name in any case. Of several,
// the smallest byte-wise wins, so that the choice does not depend on the
// directory's order.
bool find_any_case(const char* directory, const char* name, size_t length, char* match) {
    DIR* dir = opendir(directory);
    if (dir == nullptr) return false;
    bool found = false;
    while (const dirent* entry = readdir(dir)) {
        if (!same_name_any_case(entry->d_name, name, length)) continue;
        if (!found || strcmp(entry->d_name, match) < 0) {
            memcpy(match, entry->d_name, length + 1);
            found = true;
        }
    }
    closedir(dir);
    return found;
}

}  // namespace

bool host_is_dot_name(const char* name, size_t length) {
    return (length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.');
}

bool host_resolve_path(const char* path, char* resolved, size_t size) {
    size_t length = 0;
    const char* p = path;
    if (*p == '/') {
        if (size < 2) return false;
        resolved[length++] = '/';
        while (*p == '/') ++p;
    }
    resolved[length] = '\0';
    while (*p != '\0') {
        const char* end = strchrnul(p, '/');
        const size_t part = static_cast<size_t>(end - p);
        const size_t start = length + (length > 0 && resolved[length - 1] != '/' ? 1 : 0);
        if (start + part + 1 > size) return false;
        if (start > length) resolved[length] = '/';
        memcpy(resolved + start, p, part);
        resolved[start + part] = '\0';
        length = start + part;

        struct stat status {};
        if (!host_is_dot_name(p, part) && part <= NAME_MAX && lstat(resolved, &status) != 0 &&
            errno == ENOENT) {
            char match[NAME_MAX + 1];
            resolved[start] = '\0';
            const char* directory = start == 0 ? "." : resolved;
            if (find_any_case(directory, p, part, match)) {
                memcpy(resolved + start, match, part);  // same length: ASCII case only
            } else {
                memcpy(resolved + start, p, part);
            }
            resolved[start + part] = '\0';
        }
        p = end;
        while (*p == '/') ++p;
        if (*p == '\0' && *end == '/') {
            // A trailing slash says "a directory"; keep it.
            if (length + 2 > size) return false;
            resolved[length++] = '/';
            resolved[length] = '\0';
        }
    }
    return true;
}
