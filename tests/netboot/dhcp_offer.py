#!/usr/bin/env python3
"""What a DHCP server offers a PC's network ROM: one DHCPDISCOVER as a PXE
ROM sends it (the PXE vendor class, the client architecture and network
interface of a BIOS PC), with the user class iPXE names itself by only when
asked, broadcast from the card INTERFACE, and the first offer's boot file
and boot server printed on one line ("FILE SERVER"). Run inside the
namespace of the card by the network namespace tests.

  dhcp_offer.py INTERFACE MAC [iPXE] [SECONDS]

Exit status 0 with the line, 1 with a message when no offer came."""
import os
import random
import socket
import struct
import sys
import time

CLIENT_PORT, SERVER_PORT = 68, 67
MAGIC = b"\x63\x82\x53\x63"
DISCOVER, OFFER = 1, 2
BROADCAST_FLAG = 0x8000
PXE_CLASS = b"PXEClient:Arch:00000:UNDI:002001"


def option(code, value):
    return bytes((code, len(value))) + value


def discover(mac, xid, user_class):
    header = struct.pack("!BBBBIHH4s4s4s4s16s64s128s", 1, 1, 6, 0, xid, 0, BROADCAST_FLAG,
                         bytes(4), bytes(4), bytes(4), bytes(4), mac, bytes(64), bytes(128))
    options = option(53, bytes((DISCOVER,))) + option(55, bytes((1, 3, 43, 60, 66, 67))) \
        + option(60, PXE_CLASS) + option(93, b"\0\0") + option(94, b"\1\2\1") + option(97, b"\0" + os.urandom(16))
    if user_class:
        options += option(77, user_class.encode())
    return header + MAGIC + options + b"\xff"


def options_of(packet):
    found, at = {}, 240
    while at < len(packet) and packet[at] != 255:
        if packet[at] == 0:
            at += 1
            continue
        found[packet[at]] = packet[at + 2:at + 2 + packet[at + 1]]
        at += 2 + packet[at + 1]
    return found


def main():
    interface, mac = sys.argv[1], bytes.fromhex(sys.argv[2].replace(":", ""))
    user_class = sys.argv[3] if len(sys.argv) > 3 and sys.argv[3] else None
    seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 10.0
    xid = random.getrandbits(32)
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, interface.encode())
    s.bind(("0.0.0.0", CLIENT_PORT))
    deadline = time.monotonic() + seconds
    s.sendto(discover(mac, xid, user_class), ("255.255.255.255", SERVER_PORT))
    while time.monotonic() < deadline:
        s.settimeout(max(0.1, deadline - time.monotonic()))
        try:
            packet = s.recv(2048)
        except socket.timeout:
            break
        if len(packet) < 240 or packet[0] != 2 or struct.unpack("!I", packet[4:8])[0] != xid:
            continue
        found = options_of(packet)
        if found.get(53) != bytes((OFFER,)):
            continue
        boot_file = (found.get(67) or packet[108:236]).split(b"\0")[0]
        server = socket.inet_ntoa(packet[20:24])
        print(boot_file.decode(errors="replace") or "-", server)
        return 0
    print(f"dhcp_offer.py: no offer within {seconds:g} s", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
