// The whole capture over an arbitrary source image.
//
// Each input becomes drive A:'s image file; the run captures it to OUT.QVT
// in a private directory on tmpfs, with /R. Whatever the input, the run must
// end with status 0 and an image that walks to its exact end, or with status
// 5 and nothing at all left in the directory but the source. Images are
// capped at IMAGE_LIMIT bytes (RLIMIT_FSIZE), as a full disk would cap them,
// so that many root entries sharing one long chain cannot make a run write
// gigabytes; past the cap the run must end with status 6 and leave nothing. Anything else
// (another status, a leftover file, a torn image) aborts, and the sanitizers
// catch what the run itself cannot tell.
//
// QVT_FUZZ_SCREEN=1 runs with the screen on (the line log, sent to
// /dev/null) instead of batch mode, so the console meets the file names too.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "fuzz_process.h"
#include "image/boot_sector_rule.h"
#include "image/format.h"
#include "image/image_walk.h"
#include "platform/hosted/memory.h"
#include "platform/linux/video.h"
#include "run/capture_run.h"
#include "settings/exit_status.h"

extern char** environ;

namespace {

constexpr const char* SOURCE_NAME = "SOURCE.IMG";
constexpr const char* IMAGE_NAME = "OUT.QVT";
constexpr size_t PATH_BYTES = 256;
constexpr rlim_t IMAGE_LIMIT = 64ull << 20;
// What steers the reader lies in the first sectors: the boot sector, the
// FATs and the root of a diskette. The mutations are steered there too.
constexpr size_t SYSTEM_AREA_BYTES = 16384;

char directory[PATH_BYTES];
char source_path[PATH_BYTES];
char image_path[PATH_BYTES];
bool screen = false;

void fail(const char* what) {
    fprintf(stderr, "fuzz_capture: %s\n", what);
    abort();
}

// The directory exists only while an input runs, so that however the fuzzer
// ends (it may skip exit handlers) nothing stays behind on tmpfs.
void make_directory() {
    if (mkdir(directory, 0700) != 0 && errno != EEXIST) {
        fail("the work directory cannot be made");
    }
}

void remove_directory() {
    unlink(image_path);
    unlink(source_path);
    rmdir(directory);
}

bool write_source(const uint8_t* data, size_t size) {
    int fd = open(source_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n <= 0) {
            close(fd);
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return close(fd) == 0;
}

// Only the source may be in the directory, and the image when `image` is set.
void check_directory(bool image) {
    DIR* dir = opendir(directory);
    if (dir == nullptr) {
        fail("the work directory cannot be read");
    }
    bool saw_image = false;
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0 || strcmp(name, SOURCE_NAME) == 0) {
            continue;
        }
        if (image && strcmp(name, IMAGE_NAME) == 0) {
            saw_image = true;
            continue;
        }
        fprintf(stderr, "fuzz_capture: left behind: %s\n", name);
        abort();
    }
    closedir(dir);
    if (image && !saw_image) {
        fail("status 0 without an image");
    }
}

// The header, then records whose sizes lead exactly to the end of the file.
// Any record: the capture stores every name the search reports, also one
// with a byte no DOS name holds, from a damaged directory.
void check_image() {
    int fd = open(image_path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        perror(image_path);
        fail("the image cannot be opened");
    }
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        fail("the image cannot be measured");
    }
    const uint64_t end = static_cast<uint64_t>(status.st_size);
    uint8_t header[IMAGE_HEADER_SIZE];
    if (pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) {
        fail("the image is shorter than its header");
    }
    if (header[HEADER_BOOT_TYPE] != BOOT_STANDARD && header[HEADER_BOOT_TYPE] != BOOT_EXTENDED) {
        fail("the boot type byte is neither standard nor extended");
    }
    if (!boot_sector_accepted(header + HEADER_BOOT_SECTOR)) {
        fail("the header holds a boot sector the capture refuses");
    }
    ImageWalk walk;
    walk_start(&walk, end, WALK_ANY_RECORDS);
    ImageEntry entry;
    WalkStep step = WALK_ENTRY;
    while ((step = walk_ahead(&walk, &entry)) == WALK_ENTRY) {
        if (pread(fd, entry.record, sizeof entry.record, static_cast<off_t>(entry.offset)) !=
            static_cast<ssize_t>(sizeof entry.record)) {
            fail("the image cannot be read");
        }
        if ((step = walk_record(&walk, &entry)) != WALK_ENTRY) {
            break;
        }
    }
    close(fd);
    if (step == WALK_TRUNCATED_RECORD) {
        fail("the image ends inside a file record");
    }
    if (step == WALK_TRUNCATED_DATA) {
        fail("the last file's bytes run past the end of the image");
    }
}

}  // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

// Boot sector fields the reader decides on, and values at their borders:
// sector sizes, cluster counts where FAT12 becomes FAT16 and FAT16 FAT32,
// the largest values of each width.
struct BpbField {
    uint16_t offset;
    uint8_t width;
};
constexpr BpbField BPB_FIELDS[] = {
    {11, 2}, {13, 1}, {14, 2}, {16, 1}, {17, 2}, {19, 2}, {22, 2}, {32, 4}, {36, 4}, {42, 2}, {44, 4},
};
constexpr uint32_t BORDER_VALUES[] = {
    0, 1, 2, 3, 0x7F, 0x80, 0x81, 0xFF, 0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000,
    0xFF4, 0xFF5, 0xFF6, 0xFFF4, 0xFFF5, 0xFFF6, 0x7FFF, 0x8000, 0xFFFF, 0x10000,
    0x0FFFFFF4, 0x0FFFFFF5, 0x0FFFFFF6, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
};
constexpr unsigned MUTATION_CHOICES = 8;  // BPB field (2), boot sector, system area, anywhere (4)

// Sets one boot sector field to a border value, or moves it by a little.
void mutate_bpb_field(uint8_t* data, std::minstd_rand& random) {
    const BpbField& field = BPB_FIELDS[random() % (sizeof BPB_FIELDS / sizeof BPB_FIELDS[0])];
    uint32_t value = 0;
    for (uint8_t i = 0; i < field.width; ++i) {
        value |= static_cast<uint32_t>(data[field.offset + i]) << (8 * i);
    }
    if (random() % 2 == 0) {
        value = BORDER_VALUES[random() % (sizeof BORDER_VALUES / sizeof BORDER_VALUES[0])];
    } else {
        value += static_cast<uint32_t>(random() % 5) - 2;
    }
    for (uint8_t i = 0; i < field.width; ++i) {
        data[field.offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

}  // namespace

// Most of a diskette is file data, where a change only changes the data; so
// half the mutations go to the boot sector's fields, the boot sector or the
// system area. A head is mutated in place and may shrink; what lies behind
// it follows it.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned seed) {
    std::minstd_rand random(seed);
    const unsigned choice = seed % MUTATION_CHOICES;
    if (choice < 2 && size >= SECTOR_BYTES) {
        mutate_bpb_field(data, random);
        return size;
    }
    const size_t window = choice == 2 ? SECTOR_BYTES : choice == 3 ? SYSTEM_AREA_BYTES : 0;
    if (window == 0 || size <= window) {
        return LLVMFuzzerMutate(data, size, max_size);
    }
    const size_t head = LLVMFuzzerMutate(data, window, window);
    if (head < window) {
        memmove(data + head, data + window, size - window);
    }
    return size - (window - head);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/dev/shm/qvt-fuzz-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) {
        char fallback[] = "/tmp/qvt-fuzz-XXXXXX";
        made = mkdtemp(fallback);
        if (made == nullptr) {
            fail("no work directory");
        }
        snprintf(directory, sizeof directory, "%s", fallback);
    } else {
        snprintf(directory, sizeof directory, "%s", pattern);
    }
    snprintf(source_path, sizeof source_path, "%s/%s", directory, SOURCE_NAME);
    snprintf(image_path, sizeof image_path, "%s/%s", directory, IMAGE_NAME);
    setenv("QVTBOOT_DRIVE_A", source_path, 1);
    remove_directory();

    // A write past the cap fails with EFBIG instead of raising SIGXFSZ.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{IMAGE_LIMIT, IMAGE_LIMIT};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        fail("the image size cap cannot be set");
    }

    const char* screen_variable = getenv("QVT_FUZZ_SCREEN");
    screen = screen_variable != nullptr && strcmp(screen_variable, "1") == 0;
    if (screen) {
        // The fuzzer reports on standard error; the screen goes nowhere.
        int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null_fd < 0 || dup2(null_fd, STDOUT_FILENO) < 0) {
            fail("no /dev/null");
        }
        close(null_fd);
        host_video_start();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    make_directory();
    if (!write_source(data, size)) {
        fail("the source image cannot be written");
    }
    host_memory_set_free_paragraphs(HOST_FREE_PARAGRAPHS);

    char program[] = "qvtboot";
    char drive[] = "A:";
    char replace[] = "/R";
    char batch[] = "/B";
    // The run upper-cases its arguments in place, as DOS hands them over.
    char path[PATH_BYTES];
    memcpy(path, image_path, sizeof path);
    char* arguments[] = {program, drive, path, replace, batch, nullptr};
    const int count = screen ? 4 : 5;
    if (screen) {
        arguments[4] = nullptr;
    }

    jmp_buf exit_point;
    fuzz_exit_point = &exit_point;
    const int jumped = setjmp(exit_point);
    if (jumped == 0) {
        capture_run(count, arguments, environ);
    }
    fuzz_exit_point = nullptr;
    const int status = jumped - 1;

    if (status == EXIT_COMPLETED) {
        check_directory(true);
        check_image();
    } else if (status == EXIT_READ_ERROR || status == EXIT_DISK_FULL) {
        check_directory(false);
    } else {
        fprintf(stderr, "fuzz_capture: exit status %d\n", status);
        abort();
    }
    remove_directory();
    return 0;
}
