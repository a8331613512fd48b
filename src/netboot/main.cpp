// qvtpxe.0: fetches the boot image beside it from the TFTP server, checks it
// whole, lays it out as a diskette high in extended memory and boots that as
// drive A:. Until the diskette boots nothing of the PC has changed, so every
// failure is a message and a return to the ROM, which tries its next boot
// device.
#include <cstring>

#include "image/format.h"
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

char image_name[TFTP_NAME_BYTES];

// Where the image's name came from, said on the screen: a chained program
// cannot always know its own name, and an image fetched from elsewhere than
// the user meant must not go unnoticed.
enum ImageSource : uint8_t { FROM_OPTION, FROM_COMMAND_LINE, BESIDE_BOOT_FILE };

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

void show_source(ImageSource source, const BootServer& server) {
    screen_text("qvtpxe: ");
    screen_text(image_name);
    switch (source) {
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
    }
    screen_end_line();
}

void show_ip(uint32_t address) {
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            screen_text(".");
        }
        screen_number((address >> (8 * i)) & 0xFF);
    }
}

uint16_t give_up(const char* text) {
    screen_text("qvtpxe: ");
    if (image_name[0] != 0) {
        screen_text(image_name);
        screen_text(": ");
    }
    screen_text(text);
    screen_end_line();
    screen_text("qvtpxe: nothing booted; back to the network ROM");
    screen_end_line();
    return STATUS_FAILED;
}

uint16_t give_up_pxe(const char* doing, uint16_t status) {
    screen_text("qvtpxe: ");
    if (image_name[0] != 0) {
        screen_text(image_name);
        screen_text(": ");
    }
    screen_text(doing);
    screen_text(": ");
    const char* text = pxe_status_text(status);
    screen_text(text != nullptr ? text : "the network ROM failed");
    screen_text(" (PXE status ");
    screen_hex(status);
    screen_text(")");
    screen_end_line();
    return give_up("the image could not be fetched");
}

void show_unload(const char* what, uint16_t status) {
    screen_text("qvtpxe: ");
    screen_text(what);
    screen_text(" (PXE status ");
    screen_hex(status);
    screen_text(")");
    screen_end_line();
}

uint16_t give_up_unload(const char* what, uint16_t status) {
    show_unload(what, status);
    return give_up("not booted");
}

uint16_t refuse_image(const ImageCheck& check) {
    screen_text("qvtpxe: ");
    screen_text(image_name);
    screen_text(": ");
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
    screen_end_line();
    return give_up("not a boot image this program boots");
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

uint16_t run() {
    if (pxe_start() != PXE_OK) {
        return give_up("the network ROM gave no PXE entry point");
    }
    BootServer server;
    uint16_t status = pxe_boot_server(&server);
    if (status != PXE_OK) {
        return give_up_pxe("no DHCP answer from the network ROM", status);
    }
    if (server.image_name_length >= TFTP_NAME_BYTES) {
        screen_text("qvtpxe: DHCP option ");
        screen_number(IMAGE_NAME_OPTION);
        screen_text(" names an image of ");
        screen_number(server.image_name_length);
        screen_text(" characters; a TFTP name holds ");
        screen_number(TFTP_NAME_BYTES - 1);
        screen_end_line();
        return give_up("no such image fetched");
    }
    ImageSource source = FROM_OPTION;
    uint16_t line_length = 0;
    if (server.image_name[0] != 0) {
        memcpy(image_name, server.image_name, TFTP_NAME_BYTES);
    } else if (pxe_command_line(image_name, TFTP_NAME_BYTES, &line_length)) {
        source = FROM_COMMAND_LINE;
        if (line_length >= TFTP_NAME_BYTES) {
            image_name[0] = 0;
            screen_text("qvtpxe: iPXE's command line names an image of ");
            screen_number(line_length);
            screen_text(" characters; a TFTP name holds ");
            screen_number(TFTP_NAME_BYTES - 1);
            screen_end_line();
            return give_up("no such image fetched");
        }
    } else if (image_beside(server)) {
        source = BESIDE_BOOT_FILE;
    } else {
        return give_up("the boot file's name is too long for the image's name");
    }
    show_source(source, server);
    uint32_t size = 0;
    const uint16_t size_status = pxe_file_size(server, image_name, &size);
    const bool size_known = size_status == PXE_OK;
    if (!size_known && !pxe_size_not_given(size_status)) {
        screen_text("qvtpxe " QVT_VERSION ": ");
        screen_text(image_name);
        screen_end_line();
        return give_up_pxe("cannot get its size", size_status);
    }
    MemoryPlan plan;
    if (!size_known) {
        // Some servers do not tell the size: the image is read to its end
        // into all the memory the plan gives it, and its size is what came.
        size = largest_image();
    }
    screen_text("qvtpxe " QVT_VERSION ": ");
    screen_text(image_name);
    if (size_known) {
        screen_text(", ");
        screen_number(size);
        screen_text(" bytes");
    }
    screen_text(" from ");
    show_ip(server.server);
    if (!size_known) {
        screen_text(", size not given (PXE status ");
        screen_hex(size_status);
        screen_text(")");
    }
    screen_end_line();
    if (size_known && size < IMAGE_HEADER_SIZE) {
        ImageCheck check{};
        check.verdict = IMAGE_SHORTER_THAN_HEADER;
        return refuse_image(check);
    }
    // The diskette's size is not known before the header is read: the plan
    // for the image alone comes first, the whole plan once it is known.
    if (!memory_plan(size, 0, &plan)) {
        screen_text("qvtpxe: too little memory: the image needs ");
        screen_number(size / KIB + 1);
        screen_text(" KiB above 1 MiB, the PC has ");
        screen_number(plan.extended_bytes / KIB);
        screen_text(" KiB");
        screen_end_line();
        return give_up("not loaded");
    }
    uint32_t read_bytes = 0;
    status = pxe_read_file(server, image_name, plan.image, size, &read_bytes);
    if (status != PXE_OK) {
        if (!size_known) {
            // A ROM refuses a file larger than the memory given to it with
            // the same status as any other failure.
            screen_text("qvtpxe: an image whose size the server does not give must fit the ");
            screen_number(size / KIB);
            screen_text(" KiB above 1 MiB that can hold it");
            screen_end_line();
        }
        return give_up_pxe("cannot read it", status);
    }
    if (size_known && read_bytes != size) {
        return give_up("the TFTP server sent a different size than it announced");
    }
    if (!size_known) {
        if (read_bytes > size) {
            screen_text("qvtpxe: too little memory: the image is larger than the ");
            screen_number(size / KIB);
            screen_text(" KiB above 1 MiB that can hold it");
            screen_end_line();
            return give_up("not loaded");
        }
        size = read_bytes;
        screen_text("qvtpxe: ");
        screen_number(size);
        screen_text(" bytes read");
        screen_end_line();
    }
    ImageCheck check;
    ram_diskette_check(plan.image, size, &check);
    if (check.verdict != IMAGE_ACCEPTED) {
        return refuse_image(check);
    }
    if (!memory_plan(size, check.diskette_bytes, &plan)) {
        screen_text("qvtpxe: too little memory: the image and its diskette need ");
        screen_number((size + check.diskette_bytes) / KIB + 1);
        screen_text(" KiB above 1 MiB, the PC has ");
        screen_number(plan.extended_bytes / KIB);
        screen_text(" KiB");
        screen_end_line();
        return give_up("not booted");
    }
    if (!disk_has_room()) {
        return give_up("no room for the disk handler in base memory");
    }
    if (!memory_map_fits()) {
        return give_up("the BIOS's memory map has too many entries for the disk handler");
    }
    if (!ram_diskette_build(plan.image, size, check, plan.diskette)) {
        return give_up("the BIOS could not move the diskette's bytes in memory");
    }
    PxeUnload unload;
    pxe_unload(&unload);
    if (unload.step == UNLOAD_CARD_NOT_STOPPED) {
        return give_up_unload("the network card did not stop", unload.status);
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
    screen_text("qvtpxe: booting A: from a RAM diskette of ");
    screen_number(check.diskette_bytes / KIB);
    screen_text(" KiB");
    screen_end_line();
    uint16_t segment = 0;
    // Checked above, but for a memory map that grew by more than one entry
    // when the ROM unloaded.
    if (!disk_install(check.geometry, plan.diskette, check.diskette_bytes, &segment)) {
        return give_up("the BIOS's memory map has too many entries for the disk handler");
    }
    start_diskette(segment);
}

}  // namespace

extern "C" uint16_t netboot_main() {
    return run();
}
