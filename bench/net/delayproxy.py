#!/usr/bin/env python3
"""A TCP proxy on loopback that delays every chunk it forwards, both ways.

Stands in for a distant server where tc netem is not available: a request and
its response each wait DELAY ms in the proxy, so one exchange costs at least
two delays (40 ms round trip with the default 20 ms). Each chunk is stamped
when it arrives and released at arrival + DELAY, in order, per connection and
direction; the delays of successive chunks overlap instead of adding up, so
the bandwidth stays that of loopback. A half-close (EOF) is forwarded after
the same delay; the connection ends when both directions have ended.

With --rate-mbit R, what the server sends goes through one link of R
Mbit/s shared by every connection, as a player's line would be.

Usage: delayproxy.py TARGET_PORT [--delay-ms 20] [--rate-mbit R] [--port-file FILE]
Listens on 127.0.0.1 at a free port, which it prints on stdout (and writes to
FILE, if given, once it listens). Ends on SIGTERM or SIGINT, or when the
process that started it ends.
"""
import argparse
import asyncio
import collections
import os
import signal
import sys

CHUNK = 256 * 1024
# Bytes held per direction before the proxy stops reading: bounds memory and
# passes back-pressure on, while allowing HIGH_WATER / DELAY of throughput.
HIGH_WATER = 8 * 1024 * 1024


class Link:
    """A line of a fixed rate that chunks take their turn on."""

    def __init__(self, bytes_per_second):
        self.rate = bytes_per_second
        self.free_at = 0.0

    async def send(self, size):
        loop = asyncio.get_running_loop()
        self.free_at = max(self.free_at, loop.time()) + size / self.rate
        wait = self.free_at - loop.time()
        if wait > 0:
            await asyncio.sleep(wait)


class Pipe:
    """One direction of one connection: read, stamp, hold, release in order."""

    def __init__(self, reader, writer, delay, link=None):
        self.reader = reader
        self.writer = writer
        self.delay = delay
        self.link = link
        self.held = collections.deque()  # (release time, bytes or None for EOF)
        self.held_bytes = 0
        self.arrived = asyncio.Event()
        self.drained = asyncio.Event()
        self.drained.set()

    async def read_side(self):
        loop = asyncio.get_running_loop()
        try:
            while True:
                await self.drained.wait()
                data = await self.reader.read(CHUNK)
                self.held.append((loop.time() + self.delay, data or None))
                self.arrived.set()
                if not data:
                    return
                self.held_bytes += len(data)
                if self.held_bytes >= HIGH_WATER:
                    self.drained.clear()
        except (ConnectionError, OSError):
            self.held.append((loop.time(), ConnectionError))
            self.arrived.set()

    async def write_side(self):
        loop = asyncio.get_running_loop()
        while True:
            while not self.held:
                self.arrived.clear()
                await self.arrived.wait()
            release, data = self.held.popleft()
            wait = release - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            if data is ConnectionError:
                raise ConnectionError("the other side failed")
            if data is None:
                if self.writer.can_write_eof():
                    self.writer.write_eof()
                return
            if self.link:
                await self.link.send(len(data))
            self.writer.write(data)
            await self.writer.drain()
            self.held_bytes -= len(data)
            if self.held_bytes < HIGH_WATER:
                self.drained.set()

    async def run(self):
        reading = asyncio.ensure_future(self.read_side())
        try:
            await self.write_side()
        finally:
            reading.cancel()


async def handle(client_reader, client_writer, target_port, delay, link):
    try:
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
    except OSError:
        client_writer.transport.abort()
        return
    up = asyncio.ensure_future(Pipe(client_reader, server_writer, delay).run())
    down = asyncio.ensure_future(Pipe(server_reader, client_writer, delay, link).run())
    try:
        # Half-close: one direction may end long before the other.
        done, pending = await asyncio.wait({up, down}, return_when=asyncio.FIRST_EXCEPTION)
        failed = any(task.exception() is not None for task in done if not task.cancelled())
        if failed:
            for task in pending:
                task.cancel()
            client_writer.transport.abort()
            server_writer.transport.abort()
        else:
            await asyncio.gather(up, down, return_exceptions=True)
    finally:
        for writer in (client_writer, server_writer):
            try:
                writer.close()
            except Exception:
                pass


async def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("target_port", type=int)
    parser.add_argument("--delay-ms", type=float, default=20.0)
    parser.add_argument("--rate-mbit", type=float, default=0.0)
    parser.add_argument("--port-file")
    args = parser.parse_args()
    delay = args.delay_ms / 1000.0
    link = Link(args.rate_mbit * 1e6 / 8) if args.rate_mbit > 0 else None

    loop = asyncio.get_running_loop()
    stop = loop.create_future()
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        loop.add_signal_handler(number, lambda: stop.done() or stop.set_result(None))

    server = await asyncio.start_server(
        lambda r, w: handle(r, w, args.target_port, delay, link), "127.0.0.1", 0, backlog=1024)
    port = server.sockets[0].getsockname()[1]
    print(port, flush=True)
    if args.port_file:
        with open(args.port_file + ".part", "w") as out:
            out.write("%d\n" % port)
        os.replace(args.port_file + ".part", args.port_file)

    parent = os.getppid()

    async def watch_parent():
        while os.getppid() == parent:
            await asyncio.sleep(0.5)
        if not stop.done():
            stop.set_result(None)

    watcher = asyncio.ensure_future(watch_parent())
    await stop
    watcher.cancel()
    server.close()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
    sys.exit(0)
