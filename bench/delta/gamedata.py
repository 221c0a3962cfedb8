#!/usr/bin/env python3
"""Writes realistic game data pairs (old, new) for delta format measurements.

  gamedata.py pack OLD NEW MIB        a pack of 64 KiB blocks, mixed compressible
                                      and incompressible; NEW has 1 % of its
                                      blocks rewritten
  gamedata.py insert OLD NEW MIB      NEW is OLD with one block inserted in the middle
  gamedata.py move OLD NEW MIB        NEW is OLD with a run of 100 MiB (at most half
                                      the pack) moved from its first eighth to the end
  gamedata.py rewrite OLD NEW MIB     NEW shares nothing with OLD
Deterministic: the same arguments give the same bytes.
"""
import random
import sys

BLOCK = 64 * 1024
WORDS = [w.encode() for w in (
    "mesh texture bone anim sound quest npc dialog item sword shield potion "
    "vertex normal uv index material shader level zone spawn loot table").split()]


def block(rng):
    if rng.random() < 0.4:  # already compressed: textures, sounds
        return rng.randbytes(BLOCK)
    out = bytearray()
    while len(out) < BLOCK:  # tables and scripts: words and numbers
        out += rng.choice(WORDS) + b" " + str(rng.randrange(100000)).encode() + b"\n"
    return bytes(out[:BLOCK])


def blocks(seed, count):
    rng = random.Random(seed)
    return [block(rng) for _ in range(count)]


def main():
    kind, old_path, new_path, mib = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    count = mib * 1024 * 1024 // BLOCK
    old = blocks(1, count)
    rng = random.Random(2)
    if kind == "pack":
        new = list(old)
        for i in rng.sample(range(count), max(1, count // 100)):
            new[i] = block(rng)
    elif kind == "insert":
        new = old[:count // 2] + [block(rng)] + old[count // 2:]
    elif kind == "move":
        start, moved = count // 8, min(count // 2, 100 * 1024 * 1024 // BLOCK)
        new = old[:start] + old[start + moved:] + old[start:start + moved]
    elif kind == "rewrite":
        new = blocks(3, count)
    else:
        sys.exit("unknown kind " + kind)
    with open(old_path, "wb") as f:
        f.writelines(old)
    with open(new_path, "wb") as f:
        f.writelines(new)


main()
