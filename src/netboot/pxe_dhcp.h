// The DHCP answers the network ROM kept (GET_CACHED_INFO): the boot server,
// the boot file and the image's name from the site option.
#pragma once
#include <cstdint>

#include "netboot/pxe.h"

// A site-specific DHCP option that names the image in place of BOOT.QVT
// beside the boot program.
constexpr uint8_t IMAGE_NAME_OPTION = 224;

struct BootServer {
    uint32_t server;   // the TFTP server, network byte order as on the wire
    uint32_t gateway;
    char boot_file[TFTP_NAME_BYTES];
    char image_name[TFTP_NAME_BYTES];  // from the site option, or empty
    // A name longer than its field holds is kept cut; these give its length.
    uint16_t boot_file_length;
    uint16_t image_name_length;
    // The boot file came from the boot server's reply (proxy DHCP), not
    // from the DHCP acknowledgement.
    bool from_boot_server;
};

// The boot server, the boot file and the site option, from the ROM's copies
// of the DHCP acknowledgement and of the boot server's reply: each from the
// one that names it, the boot server's first.
uint16_t pxe_boot_server(BootServer* out);
