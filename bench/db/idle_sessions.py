#!/usr/bin/env python3
"""What idle sessions cost zanddbd: its resident memory with N sessions that
finished their start-up (and, with --open, opened a base) and sit idle, and
again after they closed.

  idle_sessions.py ZANDDBD [--sessions N] [--open]

Starts the server on a fresh folder (127.0.0.1, port 0), prints VmRSS in kB
at each stage and the cost per idle session.  A benchmark: it reports and
never fails on the figures.
"""
import argparse
import os
import socket
import struct
import subprocess
import sys
import tempfile
import time

SCHEMA = """DATABASE SHOP
MAINT-WORD $y$j75$/UOsLzP5S/O4qAUYdUFe0/$QrpsgwFlAILnL1qjRevYkJxxMIDqvW8HmiSkDIVqEiD
ITEM CUST-NO D
ITEM NAME X SIZE 20
SET CUSTOMERS M READ 0 WRITE 0
  FIELD CUST-NO KEY
  FIELD NAME
"""


def cs(text):
    b = text.encode() + b"\0"
    return struct.pack(">H", len(b)) + b


def frame(body):
    return struct.pack(">I", len(body)) + body


def startup():
    return frame(b"ZD.DBSRV" + struct.pack(">HH", 1, 1234) + cs("WIN32") + cs("ISO8859/1") + cs("bench"))


def read_message(s):
    def exact(n):
        got = b""
        while len(got) < n:
            part = s.recv(n - len(got))
            if not part:
                raise EOFError("closed by the server")
            got += part
        return got

    (n,) = struct.unpack(">I", exact(4))
    return exact(n)


def open_request(rid, name, password, mode):
    # Class 3 code 1 on the little-endian wire: name, password, mode.
    body = struct.pack("<HHH", rid, 3, 1)
    for t in (name, password):
        b = t.encode() + b"\0"
        body += struct.pack("<H", len(b)) + b
    return frame(body + bytes([mode]))


def condition(reply):
    # id, status, mask, then the status words: word 0.
    return struct.unpack_from("<i", reply, 6)[0]


def create_shop(port):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(startup())
    read_message(s)
    s.sendall(open_request(1, "SHOP", "maint", 13))
    reply = read_message(s)
    rdbid = struct.unpack_from("<i", reply, 6 + 4 * 9)[0]
    # Create (code 11) in mode 1: dbid, mode, aligned to 4.
    s.sendall(frame(struct.pack("<HHHHB", 2, 3, 11, rdbid, 1) + b"\0" * 3))
    cond = condition(read_message(s))
    s.close()
    if cond != 0:
        raise RuntimeError(f"create SHOP: {cond}")


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1


def settle(pid, seconds=1.0):
    # The figure once the server has served everything that came.
    time.sleep(seconds)
    return rss_kb(pid)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("zanddbd")
    ap.add_argument("--sessions", type=int, default=1000)
    ap.add_argument("--open", action="store_true", help="each session also opens SHOP (mode 8)")
    a = ap.parse_args()
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "SHOP.zds"), "w") as f:
            f.write(SCHEMA)
        port_file = os.path.join(d, "port")
        server = subprocess.Popen(
            [a.zanddbd, "--data", d, "--listen", "127.0.0.1:0", "--port-file", port_file,
             "--auth", "none", "--max-sessions", str(a.sessions + 16)],
            stdin=subprocess.DEVNULL)
        try:
            for _ in range(1500):
                if os.path.exists(port_file):
                    break
                time.sleep(0.01)
            port = int(open(port_file).read())
            if a.open:
                create_shop(port)
            base = settle(server.pid, 0.3)
            socks = []
            for i in range(a.sessions):
                s = socket.create_connection(("127.0.0.1", port))
                s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                s.sendall(startup())
                read_message(s)
                if a.open:
                    s.sendall(open_request(1, "SHOP", "", 8))
                    cond = condition(read_message(s))
                    if cond != 0:
                        raise RuntimeError(f"open SHOP: {cond}")
                socks.append(s)
            idle = settle(server.pid)
            for s in socks:
                s.close()
            after = settle(server.pid, 2.0)
            n = a.sessions
            print(f"zanddbd VmRSS: {base} kB started, {idle} kB with {n} idle sessions"
                  f"{' (each with SHOP open)' if a.open else ''}, {after} kB after they closed")
            print(f"per idle session: {(idle - base) * 1024 / n / 1024:.1f} kB; "
                  f"kept after closing: {after - base} kB")
        finally:
            server.terminate()
            server.wait(10)
    return 0


if __name__ == "__main__":
    sys.exit(main())
