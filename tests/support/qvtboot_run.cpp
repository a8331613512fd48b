/*
 * Test helpers that run the product binary and turn the image it wrote into plain values a test
 * can compare. run_qvtboot passes the environment through env and collects output and status.
 * read_image loads the whole file into memory and lets the image walk decide where each entry
 * lies. No state is kept between calls.
 */
#include "support/qvtboot_run.h"

#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include "image/format.h"
#include "image/image_walk.h"
#include "support/disk_images.h"
#include "support/terminal.h"

QvtbootResult run_qvtboot(const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment) {
    // env reads NAME=VALUE words up to the first word without an equals sign and runs that as the
    // command, so the environment entries must come before the binary and its arguments after it.
    std::vector<std::string> argv{"env"};
    argv.insert(argv.end(), environment.begin(), environment.end());
    argv.push_back(QVTBOOT_BINARY);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    QvtbootResult result;
    result.output = run_command(argv, &result.status);
    return result;
}

ImageContents read_image(const std::string& path) {
    ImageContents image;
    const std::string bytes = read_host_file(path);
    // Too short for a header: the defaults go back, with whole false and boot_type -1. The
    // fixed-offset header reads below rely on this check.
    if (bytes.size() < IMAGE_HEADER_SIZE) {
        return image;
    }
    const auto* at = reinterpret_cast<const uint8_t*>(bytes.data());
    image.sector = bytes.substr(HEADER_BOOT_SECTOR, SECTOR_BYTES);
    image.boot_type = at[HEADER_BOOT_TYPE];
    ImageWalk walk;
    walk_start(&walk, bytes.size());
    ImageEntry entry;
    WalkStep step = WALK_ENTRY;
    // Each turn takes two steps: walk_ahead gives the record's offset, and once the record is
    // copied, walk_record judges it. Data offset and size are used only after that. Both ways out
    // leave the last result in step, which decides whole; entries read before a stop are kept.
    while ((step = walk_ahead(&walk, &entry)) == WALK_ENTRY) {
        memcpy(entry.record, at + entry.offset, FILE_RECORD_SIZE);
        if ((step = walk_record(&walk, &entry)) != WALK_ENTRY) {
            break;
        }
        CapturedFile e;
        e.record = bytes.substr(entry.offset, FILE_RECORD_SIZE);
        e.name = e.record.substr(RECORD_NAME, RECORD_NAME_BYTES + RECORD_EXTENSION_BYTES);
        e.attributes = entry.record[RECORD_ATTRIBUTES];
        e.time = load_le16(entry.record + RECORD_TIME);
        e.date = load_le16(entry.record + RECORD_DATE);
        e.data = bytes.substr(entry.data_offset, entry.size);
        image.entries.push_back(e);
    }
    image.whole = step == WALK_END;
    return image;
}

bool file_exists(const std::string& path) {
    struct stat s;
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    return lstat(path.c_str(), &s) == 0;
}

std::vector<std::string> directory_names(const std::string& path) {
    std::vector<std::string> names;
    DIR* d = opendir(path.c_str());
    if (d == nullptr) {
        // A directory that cannot be opened gives the same empty list as an empty one.
        return names;
    }
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(d);
    return names;
}
