#!/usr/bin/env python3
"""Writes the seed corpora of the news fuzzers (feed bodies and cache files).

Run from anywhere; the files land in corpus/ next to this script.
"""
import base64
import json
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def png(width, height, rgb):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows))
            + chunk(b"IEND", b""))


GIF = base64.b64decode("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7")


def uri(data, header="data:image/png;base64"):
    return header + "," + base64.b64encode(data).decode()


def write(folder, name, data):
    path = os.path.join(HERE, "corpus", folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as out:
        out.write(data if isinstance(data, bytes) else data.encode())


def feeds():
    red = uri(png(4, 3, (255, 0, 0)))
    full = {
        "last_site_timestamp": 5, "last_forum_timestamp": 9, "last_youtube_timestamp": 7,
        "site": [{"date": "01.02", "title": "<b>News</b>", "image_url": "https://k.example/i.png",
                  "news_url": "https://k.example/n/1", "image_data": red}],
        "forum": [{"date": "03.04", "title": "Thread", "thread_url": "https://k.example/t/1",
                   "image_data": uri(GIF, "data:image/gif;base64")}],
        "youtube": [{"title": "Video", "video_url": "https://k.example/v/1", "image_data": red},
                    {"title": "Second", "video_url": "https://k.example/v/2"}],
    }
    write("sitefeed_fuzz", "full.json", json.dumps(full))
    write("sitefeed_fuzz", "empty.json", "{}")
    write("sitefeed_fuzz", "one_list_empty.json",
          json.dumps({"site": [{"title": "s"}], "forum": [], "youtube": [{"title": "y"}]}))
    write("sitefeed_fuzz", "negative.json",
          json.dumps({"last_site_timestamp": -5, "last_forum_timestamp": -5, "last_youtube_timestamp": -5}))
    write("sitefeed_fuzz", "range.json",
          '{"last_site_timestamp":2147483648,"last_forum_timestamp":-2147483648,'
          '"last_youtube_timestamp":1.5e300}')
    write("sitefeed_fuzz", "wrong_types.json",
          '{"last_site_timestamp":"5","site":{"title":1},"forum":[1,"x",null,[]],'
          '"youtube":[{"title":5,"video_url":[],"image_data":{}}]}')
    write("sitefeed_fuzz", "two_commas.json",
          json.dumps({"site": [{"title": "t", "image_data": "data:," + red.split(",")[1] + ",tail"}]}))
    write("sitefeed_fuzz", "bad_base64.json",
          json.dumps({"site": [{"title": "t", "image_data": "data:image/png;base64,!!!***"}]}))
    write("sitefeed_fuzz", "deep.json", '{"site":' + "[" * 2000 + "]" * 2000 + "}")
    # Qt's JSON parser takes 1024 levels (the object counts as one) and refuses more.
    write("sitefeed_fuzz", "depth_1024.json", '{"site":' + "[" * 1023 + "]" * 1023 + "}")
    write("sitefeed_fuzz", "depth_1025.json", '{"site":' + "[" * 1024 + "]" * 1024 + "}")
    # Titles and addresses one character over what a record keeps.
    write("sitefeed_fuzz", "long_texts.json",
          json.dumps({"site": [{"title": "<b>t</b>" * 64 + "x", "news_url": "https://k.example/" + "n" * 2031}]}))
    write("sitefeed_fuzz", "not_json.html", "<html>502 Bad Gateway</html>")
    write("sitefeed_fuzz", "array.json", '[{"site":[{"title":"s"}]}]')
    write("sitefeed_fuzz", "png_uri.txt", red)
    write("sitefeed_fuzz", "gif_uri.txt", uri(GIF, "data:image/gif;base64"))
    write("sitefeed_fuzz", "large_png_uri.txt", uri(png(1100, 1000, (0, 0, 0))))


def text(value):
    if value is None:
        return b"\xff\xff\xff\xff"
    data = value.encode("utf-16-be")
    return struct.pack(">I", len(data)) + data


def picture(data):
    return struct.pack(">i", 0) if data is None else struct.pack(">i", 1) + data


def cache(time, sites, forums, videos):
    out = struct.pack(">i", time)
    for records in (sites, forums, videos):
        out += struct.pack(">I", len(records))
        for fields, image in records:
            out += b"".join(text(f) for f in fields) + picture(image)
    return out


def caches():
    pic = png(7, 5, (10, 200, 30))
    sites = [(("01.02", "Nouvelles", "https://k.example/i.png", "https://k.example/n/1"), pic),
             (("03.04", "second", None, ""), None)]
    forums = [(("05.06", "thread", "https://k.example/t/1"), None)]
    videos = [(("video", "https://k.example/v/1"), pic)]
    whole = cache(1700000000, sites, forums, videos)
    write("sitecache_fuzz", "full.dat", whole)
    write("sitecache_fuzz", "empty.dat", b"")
    write("sitecache_fuzz", "no_videos.dat", cache(42, sites, forums, []))
    write("sitecache_fuzz", "truncated.dat", whole[:-7])
    write("sitecache_fuzz", "huge_count.dat", struct.pack(">iI", 5, 0xFFFFFFFF) + whole[8:60])
    write("sitecache_fuzz", "huge_text.dat", struct.pack(">iII", 5, 1, 0x7FFFFFF0) + b"x" * 16)
    write("sitecache_fuzz", "bad_marker.dat",
          struct.pack(">iI", 5, 1) + b"".join(text(t) for t in ("d", "t", "i", "n")) + struct.pack(">i", 7))
    broken = bytearray(pic)
    idat = broken.index(b"IDAT")
    broken[idat + 4:idat + 12] = b"\xa5" * 8
    write("sitecache_fuzz", "broken_png.dat", cache(3, [(("d", "t", "i", "n"), bytes(broken))], forums, videos))
    write("sitecache_fuzz", "pixel_bomb.dat", cache(3, [(("d", "t", "i", "n"), png(2000, 2000, (0, 0, 0)))],
                                                     forums, videos))


feeds()
caches()
