#!/usr/bin/env python3
"""An outside wire client for the helper: drives `pyx-network LIBRARY` over its standard input
and output with hand-built frames, written from the protocol's description and sharing no code
with the addon. It sends what the project's own suites do not: pipelined requests, frames split
into single bytes, unusual header values, counts that overrun the payload, limits one unit past
their field maximum, the other route. Every reply's log frame is checked entry by entry.

    pyx_network_wire_check.py HELPER LIBRARY WEB_ORIGIN MEDIA_HOST_SUFFIX

Runs inside scripts/netns, where nothing listens: the one request that reaches a transport
fails to connect, and that failure is itself a well-formed reply; prints a skip and exits 77
outside it. Exit 0 when every check held, 1 otherwise.
"""
import os
import select
import struct
import subprocess
import sys
import time

MAX_FRAME = 0x108000
REPLY_SECONDS = 30


class Helper:
    def __init__(self, helper, library):
        self.process = subprocess.Popen([helper, library], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, bufsize=0)

    def send_raw(self, data, pause=0.0):
        if pause == 0.0:
            self.process.stdin.write(data)
            return
        for i in range(len(data)):
            self.process.stdin.write(data[i:i + 1])
            time.sleep(pause)

    def send(self, payload):
        self.send_raw(struct.pack("<I", len(payload)) + payload)

    def read_exact(self, count):
        out = bytearray()
        deadline = time.monotonic() + REPLY_SECONDS
        fd = self.process.stdout.fileno()
        while len(out) < count:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                raise TimeoutError("no reply within %d s" % REPLY_SECONDS)
            piece = os.read(fd, count - len(out))
            if not piece:
                raise EOFError("helper closed its output after %d of %d bytes" % (len(out), count))
            out += piece
        return bytes(out)

    def frame(self):
        (length,) = struct.unpack("<I", self.read_exact(4))
        if length > MAX_FRAME:
            raise ValueError("reply frame of %d bytes" % length)
        return self.read_exact(length)

    def reply(self):
        log = self.frame()
        return parse_log(log), self.frame()

    def close_and_wait(self, seconds=10):
        self.process.stdin.close()
        return self.process.wait(seconds)


def parse_log(payload):
    entries = []
    at = 0
    while at < len(payload):
        if len(payload) - at < 8:
            raise ValueError("log frame ends inside an entry header")
        level, size = struct.unpack_from("<II", payload, at)
        at += 8
        if size > 255 or len(payload) - at < size:
            raise ValueError("log entry of %d bytes" % size)
        entries.append((level, payload[at:at + size].decode("utf-8")))
        at += size
    if len(entries) > 32:
        raise ValueError("log frame with %d entries" % len(entries))
    return entries


def u32(v):
    return struct.pack("<I", v)


def u64(v):
    return struct.pack("<Q", v)


def narrow(text, count=None):
    data = text.encode("utf-8")
    return u32(len(data) if count is None else count) + data


def wide(text, count=None):
    data = text.encode("utf-16-le")
    return u32(len(data) // 2 if count is None else count) + data


def header(kind, route=1):
    return u32(kind) + u32(route)


class Checks:
    def __init__(self):
        self.failures = 0
        self.count = 0

    def expect(self, name, condition, detail=""):
        self.count += 1
        if not condition:
            self.failures += 1
            print("FAIL %s %s" % (name, detail))
        else:
            print("ok   %s" % name)


def range_record_ok(payload):
    # status, winhttpError, httpStatus, received, total, contentRange, tail body
    if len(payload) < 4 * 3 + 8 * 2 + 4:
        return False
    units = struct.unpack_from("<I", payload, 28)[0]
    return units <= 128 and len(payload) >= 32 + 2 * units


def main():
    if os.environ.get("LUMORA_NETNS") != "1":
        print("skipped: needs the network sandbox (scripts/netns)")
        return 77
    helper_path, library, origin, suffix = sys.argv[1:5]
    checks = Checks()
    referer = origin + "/video/BV"
    media = "https://cn-test" + suffix + "/media/x"

    # Every request is rejected before any network work: the empty response, the loop goes on.
    rejected = [
        ("empty payload", b""),
        ("seven header bytes", header(1)[:7]),
        ("kind 0", header(0)),
        ("kind 5", header(5)),
        ("kind all ones", header(0xFFFFFFFF)),
        ("route 2", header(1, 2)),
        ("route all ones", header(1, 0xFFFFFFFF)),
        ("ready with a zero byte after it", header(1) + b"\0"),
        ("sign-in without its key", header(2)),
        ("sign-in key of 129 units", header(2) + wide("k" * 129)),
        ("sign-in key count past the payload", header(2) + wide("abc", count=4)),
        ("sign-in key with a trailing byte", header(2) + wide("abc") + b"x"),
        ("sign-in key of an odd byte count", header(2) + u32(2) + b"abc"),
        ("tracks video id of 13 bytes", header(3) + narrow("BV1234567890a") + u32(1) + wide("")),
        ("tracks without the part", header(3) + narrow("BV1xx411c7mD")),
        ("tracks cookie of 4097 units", header(3) + narrow("BV1xx411c7mD") + u32(1) + wide("c" * 4097)),
        ("tracks cookie with a carriage return", header(3) + narrow("BV1xx411c7mD") + u32(1) + wide("a=b\rc")),
        ("tracks height 1081", header(3) + narrow("BV1xx411c7mD") + u32(1) + wide("") + u32(1081)),
        ("tracks height all ones", header(3) + narrow("BV1xx411c7mD") + u32(1) + wide("") + u32(0xFFFFFFFF)),
        ("tracks two bytes of a height", header(3) + narrow("BV1xx411c7mD") + u32(1) + wide("") + b"\x10\x00"),
        ("tracks a byte after the height", header(3) + narrow("BV1xx411c7mD") + u32(1) + wide("") + u32(720) + b"\0"),
        ("range url of 8193 units", header(4) + wide("u" * 8193) + wide(referer) + u64(0) + u64(0)),
        ("range referer one unit short", header(4) + wide(media) + wide(referer[:-1]) + u64(0) + u64(0)),
        ("range referer of another origin", header(4) + wide(media) + wide("https://example.org/video/BVabcdefghijk")
         + u64(0) + u64(0)),
        ("range referer with a line feed", header(4) + wide(media) + wide(referer + "1\n") + u64(0) + u64(0)),
        ("range referer of 129 units", header(4) + wide(media) + wide(referer + "x" * (129 - len(referer)))
         + u64(0) + u64(0)),
        ("range last below first", header(4) + wide(media) + wide(referer) + u64(10) + u64(9)),
        ("range of 1 MiB and one byte", header(4) + wide(media) + wide(referer) + u64(5) + u64(5 + 0x100000)),
        ("range wrapping past 2^64", header(4) + wide(media) + wide(referer) + u64(0xFFFFFFFFFFFFFFFF) + u64(4)),
        ("range without its last byte", header(4) + wide(media) + wide(referer) + u64(0)),
    ]
    helper = Helper(helper_path, library)
    for name, payload in rejected:
        try:
            helper.send(payload)
            _, response = helper.reply()
            checks.expect("rejected: " + name, response == b"", "response of %d bytes" % len(response))
        except Exception as error:  # noqa: BLE001 - a broken reply is a failed check
            checks.expect("rejected: " + name, False, repr(error))
            return finish(checks)

    # Route 0 is honoured like route 1.
    for route in (0, 1):
        helper.send(header(1, route))
        _, response = helper.reply()
        checks.expect("ready on route %d" % route, response == u32(1), response.hex())

    # Three requests written in one go are answered in order, two frames each.
    helper.send_raw(b"".join(struct.pack("<I", len(p)) + p for p in (header(1), header(7), header(1))))
    answers = [helper.reply()[1] for _ in range(3)]
    checks.expect("pipelined requests answered in order", answers == [u32(1), b"", u32(1)], repr(answers))

    # A frame trickled in one byte at a time is still one request.
    helper.send_raw(struct.pack("<I", 8) + header(1), pause=0.002)
    checks.expect("frame split into single bytes", helper.reply()[1] == u32(1))

    # The exact referer prefix and the largest span reach the transport: a range-read record
    # comes back (nothing listens in the sandbox, so a failed outcome), never the empty response.
    helper.send(header(4, 0) + wide(media) + wide(referer) + u64(0) + u64(0xFFFFF))
    _, response = helper.reply()
    checks.expect("range at both limits reaches the transport", range_record_ok(response), response[:32].hex())
    status = struct.unpack_from("<I", response, 0)[0] if len(response) >= 4 else 0
    checks.expect("range with no server is not a 206", status != 206, "status %d" % status)

    # A length one above the largest frame ends the loop in order, before its payload.
    helper.send_raw(struct.pack("<I", MAX_FRAME + 1))
    try:
        code = helper.process.wait(10)
    except subprocess.TimeoutExpired:
        helper.process.kill()
        code = None
    checks.expect("over-long length ends the helper with 0", code == 0, "exit %r" % code)

    # End of input in the middle of a length prefix: exit 0.
    helper = Helper(helper_path, library)
    helper.send_raw(b"\x08\x00")
    code = helper.close_and_wait()
    checks.expect("end of input inside a length prefix gives 0", code == 0, "exit %r" % code)

    # The reader goes away before the reply: the helper's write fails, and it still ends with 0.
    helper = Helper(helper_path, library)
    helper.process.stdout.close()
    helper.send(header(1))
    code = helper.close_and_wait()
    checks.expect("reply pipe closed by the reader gives 0", code == 0, "exit %r" % code)
    return finish(checks)


def finish(checks):
    print("%d checks, %d failed" % (checks.count, checks.failures))
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
