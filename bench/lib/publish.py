#!/usr/bin/env python3
"""Publishes a client folder as the update server holds it, for the benchmarks.

Usage: publish.py CLIENT OUT [--preset 1] [--dict-mib 1] [--without-hashes] [--jobs N]

Every file of CLIENT becomes OUT/<its path>.lzma, an LZMA-alone archive made
by liblzma, the library of xz: the same bytes as
`xz --format=lzma --lzma1=preset=P,dict=DMiB`, without a process per file.
OUT/patchlist.xml lists them with backslashes in the names, the archive's and
the file's CRC-32 and the size; with the SHA-256 and length of the archive
too unless --without-hashes (records as they were before archives carried
them).
"""
import argparse
import hashlib
import lzma
import multiprocessing
import os
import sys
import zlib


def publish(job):
    source, target, preset, dict_bytes = job
    with open(source, "rb") as f:
        data = f.read()
    packed = lzma.compress(data, format=lzma.FORMAT_ALONE,
                           filters=[{"id": lzma.FILTER_LZMA1, "preset": preset,
                                     "dict_size": dict_bytes}])
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "wb") as f:
        f.write(packed)
    return (zlib.crc32(packed), zlib.crc32(data), len(data),
            hashlib.sha256(packed).hexdigest(), len(packed))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("client")
    parser.add_argument("out")
    parser.add_argument("--preset", type=int, default=1)
    parser.add_argument("--dict-mib", type=float, default=1)
    parser.add_argument("--without-hashes", action="store_true")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    args = parser.parse_args()

    names = []
    for folder, _, files in os.walk(args.client):
        for name in files:
            names.append(os.path.relpath(os.path.join(folder, name), args.client))
    # The largest first, so that a big file does not finish alone at the end.
    names.sort(key=lambda n: -os.path.getsize(os.path.join(args.client, n)))
    dict_bytes = int(args.dict_mib * (1 << 20))
    jobs = [(os.path.join(args.client, n), os.path.join(args.out, n + ".lzma"), args.preset, dict_bytes)
            for n in names]
    with multiprocessing.Pool(args.jobs) as pool:
        results = pool.map(publish, jobs, chunksize=1)

    lines = ['<?xml version="1.0"?>', "<patchlist>"]
    for name, (packed_crc, crc, size, sha, length) in sorted(zip(names, results)):
        strong = "" if args.without_hashes else ' sha256="%s" length="%d"' % (sha, length)
        lines.append(' <archive filename="%s" checksum="%X" original="%X" size="%d"%s/>'
                     % (name.replace("/", "\\"), packed_crc, crc, size, strong))
    lines.append("</patchlist>")
    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "patchlist.xml"), "w") as f:
        f.write("\n".join(lines) + "\n")
    print("published %d files, %.1f MiB, archives %.1f MiB"
          % (len(names), sum(r[2] for r in results) / 1048576, sum(r[4] for r in results) / 1048576))


if __name__ == "__main__":
    sys.exit(main())
