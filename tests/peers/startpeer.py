#!/usr/bin/env python3
"""A program-start server for the tests: listens on 127.0.0.1, port 0,
writes the port to a file, serves one connection by a script and logs what
it receives, in hex and as its own decoding of the messages.

  startpeer.py PORTFILE LOGFILE SCRIPT.json

The script is a list of sessions, one per connection in turn, each a list
of steps:
  ["recv"]                  read one message (logged)
  ["startup-ok", CHALLENGE] status 0 and the challenge
  ["status", N, TEXT]       a status and, unless 0, a text
  ["lines", [L1, L2, ...]]  a type-1 reply with one pair per line
  ["note", TEXT]            a type-3 reply
  ["error", TEXT]           a type-2 reply
  ["end"]                   a type-0 reply
  ["raw", HEX]              bytes as they are
  ["close"]                 close the connection
  ["stall"]                 send nothing until the client goes
The log has "session N" before each session's lines; the decoded lines are
startup/login/start/cont with their fields, or "message <hex>" for anything
else.
"""
import json
import os
import socket
import struct
import sys


def counted(text):
    data = text.encode("latin-1") + b"\0"
    return struct.pack(">H", len(data)) + data


def frame(body):
    return struct.pack(">I", len(body)) + body


class Reader:
    def __init__(self, body):
        self.body, self.pos = body, 0

    def u16(self):
        (v,) = struct.unpack_from(">H", self.body, self.pos)
        self.pos += 2
        return v

    def text(self):
        n = self.u16()
        raw = self.body[self.pos:self.pos + n]
        if n < 1 or len(raw) != n or raw[-1:] != b"\0":
            raise ValueError("bad counted string")
        self.pos += n
        return raw[:-1].decode("latin-1")

    def words(self):
        return [self.text() for _ in range(self.u16())]


def decode(body):
    try:
        if body[:8] == b"ZD.ZANDD":
            r = Reader(body)
            r.pos = 8
            rev, order = r.u16(), r.u16()
            return "startup rev=%d order=%d platform=%s charset=%s" % (rev, order, r.text(), r.text())
        r = Reader(body)
        code = r.u16()
        if code == 10:
            return "login name=%s password=%s" % (r.text(), r.text())
        if code in (20, 51):
            return "start code=%d dir=%s tty=%s cmd=%s env=%s" % (
                code, r.text(), r.text(), json.dumps(r.words()), json.dumps(r.words()))
        if code == 2:
            return "cont op=%d trace=%d" % (r.u16(), r.u16())
    except (ValueError, struct.error):
        pass
    return "message " + body.hex()


def recv_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def main():
    port_file, log_file, script_file = sys.argv[1:4]
    with open(script_file) as f:
        script = json.load(f)
    srv = socket.socket()
    srv.bind(("127.0.0.1", 0))
    srv.listen(1)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(srv.getsockname()[1]))
    os.rename(port_file + ".tmp", port_file)
    srv.settimeout(30)
    log = open(log_file, "w", buffering=1)
    for number, session in enumerate(script):
        try:
            conn, _ = srv.accept()
        except OSError:
            break
        log.write("session %d\n" % number)
        serve(conn, session, log)
    log.write("done\n")


def serve(conn, script, log):
    try:
        for step in script:
            kind = step[0]
            if kind == "recv":
                (n,) = struct.unpack(">I", recv_exact(conn, 4))
                body = recv_exact(conn, n)
                log.write("recv %s\n" % (struct.pack(">I", n) + body).hex())
                log.write(decode(body) + "\n")
            elif kind == "startup-ok":
                conn.sendall(frame(struct.pack(">H", 0) + counted(step[1])))
            elif kind == "status":
                body = struct.pack(">H", step[1]) + (counted(step[2]) if step[1] else b"")
                conn.sendall(frame(body))
            elif kind == "lines":
                body = struct.pack(">H", 1)
                for i, line in enumerate(step[1]):
                    body += counted(line) + bytes([1 if i + 1 < len(step[1]) else 0])
                conn.sendall(frame(body))
            elif kind == "note":
                conn.sendall(frame(struct.pack(">H", 3) + counted(step[1]) + b"\0"))
            elif kind == "error":
                conn.sendall(frame(struct.pack(">H", 2) + counted(step[1])))
            elif kind == "end":
                conn.sendall(frame(struct.pack(">H", 0)))
            elif kind == "raw":
                conn.sendall(bytes.fromhex(step[1]))
            elif kind == "close":
                break
            elif kind == "stall":
                conn.settimeout(30)
                while conn.recv(4096):
                    pass
                break
        else:
            # Wait for the client to go.
            conn.settimeout(30)
            while conn.recv(4096):
                pass
    except (EOFError, OSError):
        log.write("closed by client\n")
    conn.close()

if __name__ == "__main__":
    main()
