#!/usr/bin/env python3
"""Prints the manifest of the generated tracks as JSON: for each track its path on the media
host, size, codec string, the byte ranges of its initialization (ftyp + moov) and of its sidx, and
the duration the sidx gives (the moov of a fragmented file says 0).

usage: track_manifest.py DIR DURATION "NAME KIND WIDTH HEIGHT KBITS" ...
"""
import json
import os
import struct
import sys


def boxes(data, start, end):
    while start + 8 <= end:
        size, kind = struct.unpack(">I4s", data[start:start + 8])
        header = 8
        if size == 1:
            size = struct.unpack(">Q", data[start + 8:start + 16])[0]
            header = 16
        if size < header or start + size > end:
            raise ValueError("bad box at %d" % start)
        yield kind.decode("latin-1"), start, start + header, start + size
        start += size


def find(data, start, end, path):
    """The body range of the box at `path` below [start, end): plain containers only."""
    for kind, _, body, stop in boxes(data, start, end):
        if kind == path[0]:
            if len(path) == 1:
                return body, stop
            found = find(data, body, stop, path[1:])
            if found:
                return found
    return None


def codec(data, moov):
    stsd = find(data, moov[0], moov[1], ["trak", "mdia", "minf", "stbl", "stsd"])
    entry = stsd[0] + 8  # version, flags and entry count come first
    size, kind = struct.unpack(">I4s", data[entry:entry + 8])
    kind = kind.decode()
    if kind == "avc1":
        avcc = find(data, entry + 8 + 78, entry + size, ["avcC"])  # after the visual sample fields
        profile, compat, level = data[avcc[0] + 1:avcc[0] + 4]
        return "avc1.%02x%02x%02x" % (profile, compat, level)
    return "mp4a.40.2"


def sidx_duration_ms(data, body):
    version = data[body]
    timescale = struct.unpack(">I", data[body + 8:body + 12])[0]
    at = body + 12 + (8 if version == 0 else 16)
    count = struct.unpack(">H", data[at + 2:at + 4])[0]
    total = 0
    for i in range(count):
        total += struct.unpack(">I", data[at + 4 + 12 * i + 4:at + 4 + 12 * i + 8])[0]
    return round(total * 1000 / timescale), count


def main():
    folder, duration = sys.argv[1], int(sys.argv[2])
    tracks = []
    for track in sys.argv[3:]:
        name, kind, width, height, kbits = track.split()
        data = open(os.path.join(folder, name + ".m4s"), "rb").read()
        top = {kind_: (start, body, stop) for kind_, start, body, stop in boxes(data, 0, len(data))}
        moov, sidx = top["moov"], top["sidx"]
        duration_ms, fragments = sidx_duration_ms(data, sidx[1])
        tracks.append({
            "name": name, "kind": kind, "path": "/media/%s.m4s" % name,
            "width": int(width), "height": int(height), "bandwidth": int(kbits) * 1000,
            "codecs": codec(data, (moov[1], moov[2])), "bytes": len(data),
            "duration_ms": duration_ms, "fragments": fragments,
            "init_range": "0-%d" % (moov[2] - 1), "index_range": "%d-%d" % (sidx[0], sidx[2] - 1),
        })
    json.dump({"duration_s": duration, "tracks": tracks}, sys.stdout, indent=1)
    sys.stdout.write("\n")


main()
