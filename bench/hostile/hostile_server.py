#!/usr/bin/env python3
"""A static file server on 127.0.0.1 that can also misbehave, for hostile_rss.sh.

    hostile_server.py ROOT PORT_FILE

A request for /PATH gets the file ROOT/PATH with its length, as any web
server would. When only ROOT/PATH.endless exists, the answer is 200 without
a length: that file's bytes, then its last line over and over, until the
client hangs up; ROOT/PATH.chunked does the same in HTTP chunks, never the
last one. ROOT/PATH.gzip and ROOT/PATH.deflate are sent as they are, with
that Content-Encoding, whatever the client asked for. The chosen port is
written to PORT_FILE once listening.
"""
import functools
import http.server
import os
import socket
import sys
import time

CHUNK_BYTES = 64 * 1024
# No stream outlives a benchmark run, even if the script's cleanup never came.
STREAM_SECONDS = 120


class Handler(http.server.SimpleHTTPRequestHandler):
    # A client that stops reading frees its thread instead of blocking it.
    timeout = 30

    def do_GET(self):
        path = self.translate_path(self.path)
        if os.path.exists(path):
            super().do_GET()
        elif os.path.isfile(path + ".endless"):
            self.stream_endless(path + ".endless", chunked=False)
        elif os.path.isfile(path + ".chunked"):
            self.stream_endless(path + ".chunked", chunked=True)
        elif os.path.isfile(path + ".gzip"):
            self.send_encoded(path + ".gzip", "gzip")
        elif os.path.isfile(path + ".deflate"):
            self.send_encoded(path + ".deflate", "deflate")
        else:
            super().do_GET()

    def send_encoded(self, path, encoding):
        with open(path, "rb") as file:
            body = file.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Encoding", encoding)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError, socket.timeout):
            pass

    def stream_endless(self, path, chunked):
        with open(path, "rb") as file:
            head = file.read()
        line = head.splitlines(keepends=True)[-1]
        filler = line * (CHUNK_BYTES // len(line) + 1)
        frame = (lambda data: b"%x\r\n%s\r\n" % (len(data), data)) if chunked else (lambda data: data)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()  # no length: the body ends only with the connection
        self.close_connection = True
        deadline = time.monotonic() + STREAM_SECONDS
        sent = 0
        filler = frame(filler)
        try:
            self.wfile.write(frame(head))
            while time.monotonic() < deadline:
                self.wfile.write(filler)
                sent += len(filler)
        except (BrokenPipeError, ConnectionResetError, socket.timeout):
            pass
        self.log_message("endless %s: client left after %d bytes", self.path, sent)


def main():
    root, port_file = sys.argv[1], sys.argv[2]
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), functools.partial(Handler, directory=root))
    server.daemon_threads = True
    # Written aside and renamed, so the script never reads half a number.
    with open(port_file + ".part", "w") as file:
        file.write(str(server.server_address[1]))
    os.rename(port_file + ".part", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
