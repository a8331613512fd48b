#!/usr/bin/env python3
"""Diskless QEMU PCs that reach qvtpxe.0 or its image over HTTP: QEMU's own
DHCP and TFTP server hands them an iPXE script, and an HTTP server at
10.0.2.100 (tests/netboot/http_server.py, one process a connection through
QEMU's guestfwd, so no packet leaves QEMU) serves the rest.

  python3 tests/netboot/http_test.py --pxe build-pxe/qvtpxe.0 --qvtboot build/qvtboot
      --tools DIR [--jobs N] [--only TEXT] [--keep]

Each case: its script, the files on each server, and what must come of it:
  - chained over HTTP into dos/, with a decoy BOOT.QVT at the HTTP root and
    at the TFTP root: the image beside the program boots, fetched by HTTP;
  - an absolute http:// name in option 224, the program chained over TFTP:
    that image boots, not the one beside the program;
  - a missing image (404), a server that stops mid-file (closing the
    connection, or keeping it open and silent), an image larger than the
    PC's memory: each refused with its message, back to the ROM
    (QEMU ends with 0), and DOS never starts.

Exit status 0 when every case holds; 1 otherwise. Prints a SKIP line and
ends with 0 when the FreeDOS files are missing outside CI."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import boot_test  # noqa: E402
import netboot_rig as rig  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
HTTP_SERVER = "10.0.2.100"
GIVE_UP = "qvtpxe: nothing booted; back to the network ROM"


def case_table(args, work):
    """Each: name, script lines, {path: bytes} on TFTP, {path: bytes} on
    HTTP, the path HTTP cuts short (or None), PC memory in MiB, the marker
    that must boot (None: refused), the lines the screen must show, the
    request lines the HTTP server must have seen."""
    def marked(where):
        with open(boot_test.marked_image(args, work, where), "rb") as f:
            return f.read()
    with open(args.pxe, "rb") as f:
        pxe = f.read()
    dos, root, lab = marked("dos"), marked("root"), marked("lab")
    big = boot_test.image_of(args, work, 1440, 1200 * 1024)
    chain_http = [f"chain http://{HTTP_SERVER}/dos/qvtpxe.0"]
    refused = ("the image could not be fetched", GIVE_UP)
    return [
        ("http-chain-subdir", chain_http, {"BOOT.QVT": root},
         {"dos/qvtpxe.0": pxe, "dos/BOOT.QVT": dos, "BOOT.QVT": root}, None, rig.MEMORY_MIB, "dos",
         ["qvtpxe: BOOT.QVT: beside this program, at the URI iPXE fetched it from",
          f"qvtpxe 1.00: BOOT.QVT, {len(dos):,} bytes through iPXE"], ["GET /dos/BOOT.QVT "]),
        ("http-option-224", [f"set 224:string http://{HTTP_SERVER}/lab/BOOT.QVT", "chain dos/qvtpxe.0"],
         {"dos/qvtpxe.0": pxe, "dos/BOOT.QVT": dos, "BOOT.QVT": root}, {"lab/BOOT.QVT": lab}, None,
         rig.MEMORY_MIB, "lab", [f"qvtpxe: http://{HTTP_SERVER}/lab/BOOT.QVT: named by DHCP option 224"],
         ["GET /lab/BOOT.QVT "]),
        ("http-missing", chain_http, {"BOOT.QVT": root}, {"dos/qvtpxe.0": pxe, "BOOT.QVT": root}, None,
         rig.MEMORY_MIB, None,
         ["qvtpxe: BOOT.QVT: cannot open it: no such file on the server (HTTP 404", *refused], []),
        ("http-cut-short", chain_http, {}, {"dos/qvtpxe.0": pxe, "dos/BOOT.QVT": dos}, "/dos/BOOT.QVT",
         rig.MEMORY_MIB, None, ["qvtpxe: BOOT.QVT: cut short while it was read: the connection was reset", *refused],
         ["GET /dos/BOOT.QVT "]),
        # Half the file, then a connection that stays open and silent.
        ("http-stalled", chain_http, {}, {"dos/qvtpxe.0": pxe, "dos/BOOT.QVT": dos}, "/dos/BOOT.QVT stall",
         rig.MEMORY_MIB, None, ["qvtpxe: BOOT.QVT: cut short while it was read: the server stopped sending",
                                *refused], ["GET /dos/BOOT.QVT "]),
        # 4 MiB: room for neither the image at 1 MiB and its diskette above
        # it; the size the server announces refuses it before a byte moves.
        ("http-too-large", chain_http, {}, {"dos/qvtpxe.0": pxe, "dos/BOOT.QVT": big + bytes(2 * 1024 * 1024)},
         None, 4, None, ["qvtpxe: BOOT.QVT: too little memory: the image needs", "qvtpxe: BOOT.QVT: not loaded",
                         GIVE_UP], []),
    ]


def place(directory, files):
    for path, data in files.items():
        target = os.path.join(directory, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(data)


def http_boot(work, name, script, tftp_files, http_files, cut, memory_mib, marker, lines, requests):
    base = os.path.join(work, name)
    tftp, http = os.path.join(base, "tftp"), os.path.join(base, "http")
    os.makedirs(tftp)
    os.makedirs(http)
    place(tftp, tftp_files)
    place(http, http_files)
    with open(os.path.join(tftp, "boot.ipxe"), "w") as f:
        f.write("#!ipxe\n" + "".join(line + "\n" for line in script))
    server = f"{sys.executable} {os.path.join(HERE, 'http_server.py')} {http}" + (f" {cut}" if cut else "")
    netdev = (f"user,id=n0,restrict=on,tftp={tftp},bootfile=boot.ipxe,"
              f"guestfwd=tcp:{HTTP_SERVER}:80-cmd:{server}")
    boot = rig.Boot(work, name, tftp, "boot.ipxe", memory_mib=memory_mib, netdev=netdev)
    try:
        status = boot.wait_end()
        serial = boot.serial()
        if marker is not None and (status != rig.QUIT_STATUS or f"qvt-ran-{marker}" not in serial):
            raise rig.Failure(f"{name}: QEMU ended with {status}, not the {marker} image's QUIT:\n{serial}")
        if marker is None and (status != rig.GAVE_UP or "qvt-ran" in serial or "booting A:" in serial):
            raise rig.Failure(f"{name}: QEMU ended with {status}, not a return to the ROM:\n{serial}")
        for line in lines:
            if line not in serial:
                raise rig.Failure(f"{name}: no {line!r} on the screen:\n{serial}")
        log_path = os.path.join(base, "http.log")
        log = open(log_path).read() if os.path.exists(log_path) else ""
        for request in requests:
            if request not in log:
                raise rig.Failure(f"{name}: the HTTP server saw no {request!r}; it saw:\n{log}")
    finally:
        boot.kill()


def main():
    args = rig.arguments("QUIT.COM", qvtimage=False).parse_args()
    missing = rig.freedos_missing("http", "netboot over HTTP")
    if missing is not None:
        return missing
    work = tempfile.mkdtemp(prefix="qvt-http.")
    os.chmod(work, 0o755)
    cases = [(case[0], http_boot, (work, *case)) for case in case_table(args, work)
             if args.only is None or args.only in case[0]]
    failed = rig.run_cases(cases, args.jobs)
    return rig.end_run(work, failed, args.keep, "http")


if __name__ == "__main__":
    sys.exit(main())
