// qvtpxe.0: fetches the boot image beside it, checks it whole, lays it out
// as a diskette high in extended memory and boots that as drive A:. Under
// iPXE the image comes through iPXE's file interface, from wherever the
// program came (TFTP or HTTP); under any other ROM from the TFTP server of
// the DHCP answer. Until the diskette boots nothing of the PC has changed,
// so every failure is a message and a return to the ROM, which tries its
// next boot device.
#include <cstring>

#include "image/format.h"
#include "netboot/a20_gate.h"
#include "netboot/boot_options.h"
#include "netboot/int13_disk.h"
#include "netboot/memory_map.h"
#include "netboot/netboot.h"
#include "netboot/pxe_file.h"
#include "netboot/pxe_tftp.h"
#include "netboot/pxe_unload.h"
#include "netboot/ram_diskette.h"
#include "netboot/screen.h"

namespace {

constexpr const char* DEFAULT_IMAGE = "BOOT.QVT";
constexpr uint16_t STATUS_FAILED = 1;  // the ROM's own failure status

// Each way the boot can fail before the diskette starts.
enum Failure : uint8_t {
    FAILED_NO_ENTRY,
    FAILED_NO_DHCP_ANSWER,
    FAILED_OPTION_NAME_TOO_LONG,
    FAILED_LINE_NAME_TOO_LONG,
    FAILED_BOOT_FILE_TOO_LONG,
    FAILED_SIZE,
    FAILED_OPEN,
    FAILED_READ,
    FAILED_READ_CUT,
    FAILED_READ_UNSIZED,
    FAILED_CUT_SHORT,
    FAILED_MORE_THAN_ANNOUNCED,
    FAILED_IMAGE_MEMORY,
    FAILED_UNSIZED_MEMORY,
    FAILED_DISKETTE_MEMORY,
    FAILED_IMAGE_REFUSED,
    FAILED_HANDLER_ROOM,
    FAILED_MEMORY_MAP_FULL,
    FAILED_MOVE,
    FAILED_CARD_RUNS,
};

// What follows a failure's text on its line.
enum Detail : uint8_t {
    DETAIL_NONE,
    DETAIL_NAME_LENGTH,   // the name's length against a TFTP name's
    DETAIL_PXE_STATUS,    // the ROM's reason and status
    DETAIL_UNSIZED,       // the ROM's reason, and the memory an unsized image must fit
    DETAIL_ARRIVED,       // the bytes that came against those announced
    DETAIL_MEMORY,        // the KiB needed against the KiB the PC has
    DETAIL_HOLDS,         // the KiB that can hold an unsized image
    DETAIL_IMAGE,         // the image check's verdict
};

struct FailureMessage {
    const char* text;
    Detail detail;
    const char* outcome;  // a second line, or nullptr
};

// One line each, in the order of Failure.
constexpr FailureMessage FAILURE_MESSAGES[] = {
    {"the network ROM gave no PXE entry point", DETAIL_NONE, nullptr},
    {"no DHCP answer from the network ROM", DETAIL_PXE_STATUS, "the image could not be fetched"},
    {"DHCP option 224 names an image of ", DETAIL_NAME_LENGTH, "no such image fetched"},
    {"iPXE's command line names an image of ", DETAIL_NAME_LENGTH, "no such image fetched"},
    {"the boot file's name is too long for the image's name", DETAIL_NONE, nullptr},
    {"cannot get its size", DETAIL_PXE_STATUS, "the image could not be fetched"},
    {"cannot open it", DETAIL_PXE_STATUS, "the image could not be fetched"},
    {"cannot read it", DETAIL_PXE_STATUS, "the image could not be fetched"},
    {"cut short while it was read", DETAIL_PXE_STATUS, "the image could not be fetched"},
    {"cannot read it", DETAIL_UNSIZED, "the image could not be fetched"},
    {"cut short: ", DETAIL_ARRIVED, "the image could not be fetched"},
    {"the server sent more than the ", DETAIL_ARRIVED, "the image could not be fetched"},
    {"too little memory: the image needs ", DETAIL_MEMORY, "not loaded"},
    {"too little memory: the image is larger than the ", DETAIL_HOLDS, "not loaded"},
    {"too little memory: the image and its diskette need ", DETAIL_MEMORY, "not booted"},
    {"", DETAIL_IMAGE, "not a boot image this program boots"},
    {"no room for the disk handler in base memory", DETAIL_NONE, nullptr},
    {"the BIOS's memory map has too many entries for the disk handler", DETAIL_NONE, nullptr},
    {"the BIOS could not move the diskette's bytes in memory", DETAIL_NONE, nullptr},
    {"the network card did not stop", DETAIL_PXE_STATUS, "not booted"},
};
static_assert(sizeof FAILURE_MESSAGES / sizeof FAILURE_MESSAGES[0] == FAILED_CARD_RUNS + 1, "a message a failure");
static_assert(IMAGE_NAME_OPTION == 224, "the option's number is in its message");

// A failure and the figures its message gives.
struct Refusal {
    Failure failure;
    uint16_t status;
    uint32_t first, second;  // as the detail reads them
};

Refusal refusal;  // the one failure of the run, once it failed

// Keeps the failure for give_up; false, for the step to return.
bool fail(Failure failure, uint16_t status = PXE_OK, uint32_t first = 0, uint32_t second = 0) {
    refusal.failure = failure;
    refusal.status = status;
    refusal.first = first;
    refusal.second = second;
    return false;
}

// Where the image's name came from, said on the screen: a chained program
// cannot always know its own name, and an image fetched from elsewhere than
// the user meant must not go unnoticed.
enum ImageSource : uint8_t { FROM_OPTION, FROM_COMMAND_LINE, BESIDE_BOOT_FILE, BESIDE_PROGRAM };

// The image to fetch: its name as the user gave it, and how it comes.
struct Fetch {
    ImageSource source;
    bool through_ipxe;  // iPXE's file interface, else the ROM's TFTP
    uint32_t size;      // 0 until known
    bool size_known;
    uint16_t size_status;  // the TFTP size query's, when it gave no size
    MemoryPlan plan;
};

char image_name[TFTP_NAME_BYTES];
Fetch fetch;
ImageCheck check;  // the image's, once it is fetched

void line_start() {
    screen_text("qvtpxe: ");
    if (image_name[0] != 0) {
        screen_text(image_name);
        screen_text(": ");
    }
}

void show_status(uint16_t status, const char* text) {
    screen_text(text != nullptr ? text : "the network ROM failed");
    screen_text(" (PXE status ");
    screen_hex(status);
    screen_text(")");
}

void show_kib_above(uint32_t kib) {
    screen_number(kib);
    screen_text(" KiB above 1 MiB");
}

void show_verdict(const ImageCheck& check) {
    switch (check.verdict) {
    case IMAGE_SHORTER_THAN_HEADER:
        screen_text("shorter than the 513-byte image header");
        break;
    case IMAGE_BOOT_SECTOR_REFUSED:
        screen_text("its boot sector has no 55 AA signature or no short jump");
        break;
    case IMAGE_RECORD_CUT:
        screen_text("cut short inside the record of file ");
        screen_number(check.entry);
        break;
    case IMAGE_DATA_CUT:
        screen_text("cut short: file ");
        screen_number(check.entry);
        screen_text(" runs past the end of the image");
        break;
    case IMAGE_RECORD_REFUSED:
        screen_text("the record of file ");
        screen_number(check.entry);
        screen_text(" is no file a capture writes");
        break;
    case IMAGE_NO_DISKETTE:
        screen_text("its boot sector describes no FAT12 diskette of 360 KB to 2.88 MB");
        break;
    case IMAGE_TOO_MANY_CYLINDERS:
        screen_text("its boot sector's geometry of ");
        screen_number(check.geometry.sectors_per_track);
        screen_text(" sectors a track and ");
        screen_number(check.geometry.heads);
        screen_text(" heads needs ");
        screen_number(check.cylinders);
        screen_text(" cylinders, more than INT 13h addresses (");
        screen_number(CHS_MAX_CYLINDERS);
        screen_text(")");
        break;
    case IMAGE_ROOT_FULL:
        screen_number(check.files);
        screen_text(" files do not fit the diskette's root directory");
        break;
    case IMAGE_FILES_TOO_LARGE:
        screen_text("the files need ");
        screen_number(check.clusters_needed);
        screen_text(" clusters, the diskette has ");
        screen_number(check.clusters);
        break;
    case IMAGE_UNREADABLE:
    case IMAGE_ACCEPTED:
        screen_text("the BIOS could not move it in memory");
        break;
    }
}

uint16_t give_up() {
    const FailureMessage& message = FAILURE_MESSAGES[refusal.failure];
    line_start();
    screen_text(message.text);
    switch (message.detail) {
    case DETAIL_NONE:
        break;
    case DETAIL_NAME_LENGTH:
        screen_number(refusal.first);
        screen_text(" characters; a TFTP name holds ");
        screen_number(TFTP_NAME_BYTES - 1);
        break;
    case DETAIL_PXE_STATUS:
        screen_text(": ");
        show_status(refusal.status, pxe_status_text(refusal.status));
        break;
    case DETAIL_UNSIZED:
        screen_text(": ");
        show_status(refusal.status, pxe_status_text(refusal.status));
        screen_text("; an image whose size the server does not give must fit the ");
        show_kib_above(refusal.first);
        screen_text(" that can hold it");
        break;
    case DETAIL_ARRIVED:
        if (refusal.failure == FAILED_CUT_SHORT) {
            screen_number(refusal.first);
            screen_text(" of the ");
        }
        screen_number(refusal.second);
        screen_text(refusal.failure == FAILED_CUT_SHORT ? " bytes announced arrived" : " bytes announced");
        break;
    case DETAIL_MEMORY:
        show_kib_above(refusal.first);
        screen_text(", the PC has ");
        screen_number(refusal.second);
        screen_text(" KiB");
        break;
    case DETAIL_HOLDS:
        show_kib_above(refusal.first);
        screen_text(" that can hold it");
        break;
    case DETAIL_IMAGE:
        show_verdict(check);
        break;
    }
    screen_end_line();
    if (message.outcome != nullptr) {
        line_start();
        screen_text(message.outcome);
        screen_end_line();
    }
    screen_text("qvtpxe: nothing booted; back to the network ROM");
    screen_end_line();
    return STATUS_FAILED;
}

// The image beside the boot file: "dos/qvtpxe.0" gives "dos/BOOT.QVT".
bool image_beside(const BootServer& server) {
    // A boot file's name cut short may have lost its directory.
    if (server.boot_file_length >= TFTP_NAME_BYTES) {
        return false;
    }
    const char* slash = strrchr(server.boot_file, '/');
    const size_t directory = slash == nullptr ? 0 : static_cast<size_t>(slash - server.boot_file) + 1;
    if (directory + strlen(DEFAULT_IMAGE) + 1 > TFTP_NAME_BYTES) {
        return false;
    }
    memcpy(image_name, server.boot_file, directory);
    memcpy(image_name + directory, DEFAULT_IMAGE, strlen(DEFAULT_IMAGE) + 1);
    return true;
}

// The address is kept as its network-order bytes load on a little-endian CPU, so the lowest byte
// is the first part: 0x0100A8C0 prints as 192.168.0.1.
void show_ip(uint32_t address) {
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            screen_text(".");
        }
        screen_number((address >> (8 * i)) & 0xFF);
    }
}

void show_source(const BootServer& server) {
    screen_text("qvtpxe: ");
    screen_text(image_name);
    switch (fetch.source) {
    case FROM_OPTION:
        screen_text(": named by DHCP option ");
        screen_number(IMAGE_NAME_OPTION);
        break;
    case FROM_COMMAND_LINE:
        screen_text(": named on iPXE's command line");
        break;
    case BESIDE_BOOT_FILE:
        screen_text(": beside the boot file ");
        screen_text(server.boot_file[0] != 0 ? server.boot_file : "(none named)");
        screen_text(server.from_boot_server ? " of the boot server's reply" : " of the DHCP answer");
        break;
    case BESIDE_PROGRAM:
        screen_text(": beside this program, at the URI iPXE fetched it from");
        break;
    }
    screen_end_line();
}

// The image's name: DHCP option 224, else iPXE's command line, else
// BOOT.QVT beside the program (iPXE resolves it against the program's URI)
// or, without iPXE, beside the boot file of the DHCP answer.
bool name_image(const BootServer& server) {
    uint16_t line_length = 0;
    if (server.image_name_length >= TFTP_NAME_BYTES) {
        return fail(FAILED_OPTION_NAME_TOO_LONG, PXE_OK, server.image_name_length);
    }
    if (server.image_name[0] != 0) {
        fetch.source = FROM_OPTION;
        memcpy(image_name, server.image_name, TFTP_NAME_BYTES);
    } else if (command_line_image(image_name, TFTP_NAME_BYTES, &line_length)) {
        fetch.source = FROM_COMMAND_LINE;
        if (line_length >= TFTP_NAME_BYTES) {
            image_name[0] = 0;
            return fail(FAILED_LINE_NAME_TOO_LONG, PXE_OK, line_length);
        }
    } else if (fetch.through_ipxe) {
        fetch.source = BESIDE_PROGRAM;
        memcpy(image_name, DEFAULT_IMAGE, strlen(DEFAULT_IMAGE) + 1);
    } else if (image_beside(server)) {
        fetch.source = BESIDE_BOOT_FILE;
    } else {
        return fail(FAILED_BOOT_FILE_TOO_LONG);
    }
    return true;
}

// The largest image the memory plan can fetch: the plan is the one home of
// what fits where, so it is asked, halving the step (a few dozen memory map
// walks, before anything is fetched).
uint32_t largest_image() {
    MemoryPlan plan;
    uint32_t fits = 0;
    for (uint32_t step = 1u << 31; step != 0; step >>= 1) {
        if (fits + step > fits && memory_plan(fits + step, 0, &plan)) {
            fits += step;
        }
    }
    return fits;
}

void show_version() {
    screen_text("qvtpxe " QVT_VERSION ": ");
    screen_text(image_name);
}

// The banner: the version, the image, its size when known, and how it comes.
void show_banner(const BootServer& server) {
    show_version();
    if (fetch.size_known) {
        screen_text(", ");
        screen_number(fetch.size);
        screen_text(" bytes");
    }
    if (fetch.through_ipxe) {
        screen_text(" through iPXE");
    } else {
        screen_text(" from ");
        show_ip(server.server);
    }
    if (!fetch.size_known) {
        screen_text(", size not given");
        if (!fetch.through_ipxe) {
            screen_text(" (PXE status ");
            screen_hex(fetch.size_status);
            screen_text(")");
        }
    }
    screen_end_line();
}

// Room for the image alone: the diskette's size is not known before the
// header is read, so the whole plan comes once it is. An image whose size is
// not given gets all the memory the plan can give it.
bool plan_image(const BootServer& server) {
    if (!fetch.size_known) {
        fetch.size = largest_image();
    }
    show_banner(server);
    if (fetch.size_known && fetch.size < IMAGE_HEADER_SIZE) {
        check.verdict = IMAGE_SHORTER_THAN_HEADER;
        return fail(FAILED_IMAGE_REFUSED);
    }
    if (!memory_plan(fetch.size, 0, &fetch.plan)) {
        return fail(FAILED_IMAGE_MEMORY, PXE_OK, fetch.size / KIB + 1, fetch.plan.extended_bytes / KIB);
    }
    return true;
}

// What arrived against what was announced, or against the memory that an
// unsized image was given; the image's size is what arrived.
bool check_arrived(uint32_t read_bytes) {
    if (fetch.size_known && read_bytes != fetch.size) {
        return fail(read_bytes < fetch.size ? FAILED_CUT_SHORT : FAILED_MORE_THAN_ANNOUNCED, PXE_OK, read_bytes,
                    fetch.size);
    }
    if (!fetch.size_known) {
        if (read_bytes > fetch.size) {
            return fail(FAILED_UNSIZED_MEMORY, PXE_OK, fetch.size / KIB);
        }
        fetch.size = read_bytes;
        screen_text("qvtpxe: ");
        screen_number(read_bytes);
        screen_text(" bytes read");
        screen_end_line();
    }
    return true;
}

// Through iPXE: the file opened by its URI (a path from the server's root,
// or BOOT.QVT beside the program, or an absolute URI as given), its size as
// the server gave it, then read to its end.
bool fetch_through_ipxe(const BootServer& server) {
    char uri[TFTP_NAME_BYTES + 1];
    const char* colon = strchr(image_name, ':');
    const bool has_scheme = colon != nullptr && colon[1] == '/' && colon[2] == '/';  // "http://"
    const bool as_given = fetch.source == BESIDE_PROGRAM || image_name[0] == '/' || has_scheme;
    uri[0] = '/';
    memcpy(as_given ? uri : uri + 1, image_name, TFTP_NAME_BYTES);
    PxeFile file;
    const uint16_t status = pxe_file_open(uri, &file);
    if (status != PXE_OK) {
        return fail(FAILED_OPEN, status);
    }
    fetch.size = file.size;
    fetch.size_known = file.size != 0;
    bool fetched = plan_image(server);
    if (fetched) {
        uint32_t read_bytes = 0;
        const uint16_t read_status = pxe_file_read(&file, fetch.plan.image, fetch.size, &read_bytes);
        if (read_status != PXE_OK) {
            fail(FAILED_READ_CUT, read_status);
            fetched = false;
        } else {
            fetched = check_arrived(read_bytes);
        }
    }
    pxe_file_close(file);
    return fetched;
}

// Through the ROM's TFTP client, from the server of the DHCP answer.
bool fetch_by_tftp(const BootServer& server) {
    fetch.size_status = pxe_file_size(server, image_name, &fetch.size);
    fetch.size_known = fetch.size_status == PXE_OK;
    if (!fetch.size_known && !pxe_size_not_given(fetch.size_status)) {
        show_version();
        screen_end_line();
        return fail(FAILED_SIZE, fetch.size_status);
    }
    if (!plan_image(server)) {
        return false;
    }
    uint32_t read_bytes = 0;
    const uint16_t status = pxe_read_file(server, image_name, fetch.plan.image, fetch.size, &read_bytes);
    if (status != PXE_OK) {
        // A ROM refuses a file larger than the memory given to it with the
        // same status as any other failure.
        return fail(fetch.size_known ? FAILED_READ : FAILED_READ_UNSIZED, status, fetch.size / KIB);
    }
    return check_arrived(read_bytes);
}

// The image checked whole, then laid out as its diskette where the whole
// plan puts it, with the disk handler's room made sure of.
bool build_diskette() {
    ram_diskette_check(fetch.plan.image, fetch.size, &check);
    if (check.verdict != IMAGE_ACCEPTED) {
        return fail(FAILED_IMAGE_REFUSED);
    }
    if (!memory_plan(fetch.size, check.diskette_bytes, &fetch.plan)) {
        return fail(FAILED_DISKETTE_MEMORY, PXE_OK, (fetch.size + check.diskette_bytes) / KIB + 1,
                    fetch.plan.extended_bytes / KIB);
    }
    if (!disk_has_room()) {
        return fail(FAILED_HANDLER_ROOM);
    }
    if (!memory_map_fits()) {
        return fail(FAILED_MEMORY_MAP_FULL);
    }
    if (!ram_diskette_build(fetch.plan.image, fetch.size, check, fetch.plan.diskette)) {
        return fail(FAILED_MOVE);
    }
    return true;
}

void show_unload(const char* what, uint16_t status) {
    screen_text("qvtpxe: ");
    screen_text(what);
    screen_text(" (PXE status ");
    screen_hex(status);
    screen_text(")");
    screen_end_line();
}

// The ROM unloaded as far as it goes; only a card that still runs stops
// the boot, the rest is said and the boot goes on.
bool leave_rom() {
    PxeUnload unload;
    pxe_unload(&unload);
    if (unload.step == UNLOAD_CARD_NOT_STOPPED) {
        return fail(FAILED_CARD_RUNS, unload.status);
    }
    if (unload.step != UNLOAD_DONE) {
        show_unload(unload.step == UNLOAD_STACK_KEPT ? "the network ROM's stack did not unload"
                                                     : "the network ROM's driver did not unload",
                    unload.status);
    }
    if (unload.memory == ROM_MEMORY_KEPT) {
        screen_text("qvtpxe: the network ROM's base memory stays taken");
        screen_end_line();
    } else if (unload.memory == ROM_MEMORY_APART) {
        screen_text("qvtpxe: the network ROM's base memory does not lie at the top of base memory (");
        screen_number(unload.base_kib);
        screen_text(" KiB): it stays taken");
        screen_end_line();
    }
    return true;
}

uint16_t run() {
    BootServer server;  // on the stack, which has room below 7C00h
    if (pxe_start() != PXE_OK) {
        fail(FAILED_NO_ENTRY);
        return give_up();
    }
    const uint16_t status = pxe_boot_server(&server);
    if (status != PXE_OK) {
        fail(FAILED_NO_DHCP_ANSWER, status);
        return give_up();
    }
    fetch.through_ipxe = pxe_file_interface();
    if (!name_image(server)) {
        return give_up();
    }
    show_source(server);
    const BootOptions options = boot_options_read();
    const bool fetched = fetch.through_ipxe ? fetch_through_ipxe(server) : fetch_by_tftp(server);
    if (!fetched || !build_diskette() || !leave_rom()) {
        return give_up();
    }
    screen_text("qvtpxe: booting A: from a RAM diskette of ");
    screen_number(check.diskette_bytes / KIB);
    screen_text(" KiB");
    screen_end_line();
    uint16_t segment = 0;
    // Checked above, but for a memory map that grew by more than one entry
    // when the ROM unloaded.
    if (!disk_install(check.geometry, fetch.plan.diskette, check.diskette_bytes, options.write_protected, &segment)) {
        fail(FAILED_MEMORY_MAP_FULL);
        return give_up();
    }
    a20_restore();
    start_diskette(segment);
}

}  // namespace

extern "C" uint16_t netboot_main() {
    a20_remember();
    return run();
}
