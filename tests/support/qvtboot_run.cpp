#include "support/qvtboot_run.h"

#include <dirent.h>
#include <sys/stat.h>

#include "image/format.h"
#include "support/disk_images.h"
#include "support/terminal.h"

QvtbootResult run_qvtboot(const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment) {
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
    if (bytes.size() < IMAGE_HEADER_SIZE) {
        return image;
    }
    const auto* at = reinterpret_cast<const uint8_t*>(bytes.data());
    image.sector = bytes.substr(HEADER_BOOT_SECTOR, BOOT_SECTOR_SIZE);
    image.boot_type = at[HEADER_BOOT_TYPE];
    size_t x = IMAGE_HEADER_SIZE;
    while (x + FILE_RECORD_SIZE <= bytes.size()) {
        const uint8_t* r = at + x;
        const uint32_t size = load_le32(r + RECORD_SIZE);
        if (bytes.size() - x - FILE_RECORD_SIZE < size) {
            return image;
        }
        ImageEntry e;
        e.record = bytes.substr(x, FILE_RECORD_SIZE);
        e.name = bytes.substr(x + RECORD_NAME, RECORD_NAME_BYTES + RECORD_EXTENSION_BYTES);
        e.attributes = r[RECORD_ATTRIBUTES];
        e.time = load_le16(r + RECORD_TIME);
        e.date = load_le16(r + RECORD_DATE);
        e.data = bytes.substr(x + FILE_RECORD_SIZE, size);
        image.entries.push_back(e);
        x += FILE_RECORD_SIZE + size;
    }
    image.whole = x == bytes.size();
    return image;
}

bool file_exists(const std::string& path) {
    struct stat s;
    return lstat(path.c_str(), &s) == 0;
}

std::vector<std::string> directory_names(const std::string& path) {
    std::vector<std::string> names;
    DIR* d = opendir(path.c_str());
    if (d == nullptr) {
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
