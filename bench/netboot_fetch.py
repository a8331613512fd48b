#!/usr/bin/env python3
"""The server's side of a lab larger than one machine's PCs: COUNT clients
fetch one file at the same moment, each from an address of its own, as a
PXE ROM asks over TFTP or as iPXE asks over HTTP. Run by bench/netboot_lab.sh
inside its network namespace (the addresses are a local route there).

  netboot_fetch.py tftp|http SERVER PATH SIZE COUNT FIRST_ADDRESS [SECONDS]

tftp: a read request with blksize 1432, one block in flight, each block
acknowledged, packets from a second server port refused (error 5); no
answer within the ROM's timer (1 s, doubled at each try, 4 tries) sends the
last packet again; a fetch that runs out of tries, or
is not done after SECONDS, is lost. http: one GET on a connection of its
own, the body read to Content-Length. Also, with COUNT 0: the same bytes as
COUNT_SAME fetches in one stream (HTTP: that many GETs one after another on
one connection). Prints one line: done lost last_s p95_s, or for the
stream: stream_s."""
import asyncio
import ipaddress
import socket
import struct
import sys
import time

BLOCK = 1432
TRIES = 4
FIRST_TIMER = 1.0
RRQ, DATA, ACK, ERROR, OACK = 1, 3, 4, 5, 6


class TftpFetch(asyncio.DatagramProtocol):
    def __init__(self, server, path, size, done):
        self.server, self.path, self.size, self.done = server, path, size, done
        self.received, self.block, self.peer = 0, 0, None
        self.last = None
        self.tries = 0
        self.timer = None

    def connection_made(self, transport):
        self.transport = transport
        request = struct.pack("!H", RRQ) + self.path.lstrip("/").encode() + b"\0octet\0blksize\0" + str(BLOCK).encode() + b"\0"
        self.send(request, (self.server, 69))

    def send(self, packet, to):
        self.last, self.last_to, self.tries = packet, to, 0
        self.transport.sendto(packet, to)
        self.arm()

    def arm(self):
        if self.timer:
            self.timer.cancel()
        self.timer = asyncio.get_running_loop().call_later(FIRST_TIMER * 2 ** self.tries, self.expired)

    def expired(self):
        self.tries += 1
        if self.tries >= TRIES:
            self.finish(False)
            return
        self.transport.sendto(self.last, self.last_to)
        self.arm()

    def datagram_received(self, data, peer):
        opcode = struct.unpack("!H", data[:2])[0]
        # The transfer is the first server port that answered; another one
        # (a server that answered a repeated request twice) is told it is
        # unknown, as a ROM does.
        if self.peer is not None and peer != self.peer:
            self.transport.sendto(struct.pack("!HH", ERROR, 5) + b"unknown transfer ID\0", peer)
            return
        if opcode == OACK:
            self.peer = peer
            self.send(struct.pack("!HH", ACK, 0), peer)
        elif opcode == DATA:
            self.peer = peer
            number = struct.unpack("!H", data[2:4])[0]
            if number == (self.block + 1) & 0xFFFF:
                self.block = number
                self.received += len(data) - 4
                self.send(struct.pack("!HH", ACK, number), peer)
                if len(data) - 4 < BLOCK:
                    self.finish(self.received == self.size)
            else:
                self.transport.sendto(struct.pack("!HH", ACK, self.block), peer)
        elif opcode == ERROR:
            print("tftp error:", data[4:-1].decode(errors="replace"), file=sys.stderr)
            self.finish(False)

    def finish(self, ok):
        if self.timer:
            self.timer.cancel()
        if not self.done.done():
            self.done.set_result(ok)
        self.transport.close()


async def tftp_fetch(server, path, size, address):
    done = asyncio.get_running_loop().create_future()
    await asyncio.get_running_loop().create_datagram_endpoint(
        lambda: TftpFetch(server, path, size, done), local_addr=(address, 0))
    return await done


async def http_fetch(server, path, size, address, times=1):
    """`times` GETs one after another, on one connection while the server
    keeps it (nginx closes one after 1,000 requests: the next goes on a new
    one)."""
    reader = writer = None
    try:
        done = 0
        while done < times:
            if writer is None:
                reader, writer = await asyncio.open_connection(server, 80, local_addr=(address, 0))
            writer.write(f"GET {path} HTTP/1.1\r\nHost: {server}\r\n\r\n".encode())
            await writer.drain()
            length, status = None, await reader.readline()
            if not status:  # closed before this request: again on a new connection
                writer.close()
                writer = None
                continue
            while True:
                line = await reader.readline()
                if line in (b"\r\n", b""):
                    break
                if line.lower().startswith(b"content-length:"):
                    length = int(line.split(b":")[1])
            if length != size:
                return False
            await reader.readexactly(length)
            done += 1
        return True
    finally:
        if writer is not None:
            writer.close()


async def timed(fetch, started, deadline):
    try:
        ok = await asyncio.wait_for(fetch, deadline)
    except (asyncio.TimeoutError, OSError, asyncio.IncompleteReadError):
        ok = False
    return ok, time.monotonic() - started


async def main():
    kind, server, path, size, count, first = sys.argv[1:7]
    size, count = int(size), int(count)
    seconds = float(sys.argv[7]) if len(sys.argv) > 7 else 120.0
    first = ipaddress.ip_address(first)
    if count == 0:  # the same bytes as one stream: COUNT_SAME in the environment
        import os
        same = int(os.environ["COUNT_SAME"])
        started = time.monotonic()
        ok = await http_fetch(server, path, size, str(first), same)
        print(f"{time.monotonic() - started:.3f}" if ok else "failed")
        return
    started = time.monotonic()
    fetches = [timed(tftp_fetch(server, path, size, str(first + i)) if kind == "tftp"
                     else http_fetch(server, path, size, str(first + i)), started, seconds) for i in range(count)]
    results = await asyncio.gather(*fetches)
    times = sorted(t for ok, t in results if ok)
    lost = count - len(times)
    if times:
        # The time by which 95 % of all the fetches were done: none when
        # more than 5 % were lost.
        k = -(-95 * count // 100)
        p95 = times[k - 1] if k <= len(times) else float("nan")
        print(f"{len(times)} {lost} {times[-1]:.3f} {p95:.3f}")
    else:
        print(f"0 {lost} nan nan")


if __name__ == "__main__":
    sock_limit = 4096
    try:
        import resource
        resource.setrlimit(resource.RLIMIT_NOFILE, (sock_limit * 2, sock_limit * 2))
    except (ValueError, OSError):
        pass
    socket.setdefaulttimeout(None)
    asyncio.run(main())
