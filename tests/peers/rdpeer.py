#!/usr/bin/env python3
"""A scripted remote debugger for the interpreter's debug link tests.

It listens on 127.0.0.1 (port 0), writes the port to the port file (by
rename) and plays a script, one command a line ("#" starts a comment).  It
encodes and decodes the protocol with its own code: a message is a 32-bit
big-endian body length and the body; fields are u8:N, u16:N, u32:N,
s16:TEXT / s32:TEXT (a 16- / 32-bit length counting the bytes and a NUL,
the bytes, the NUL), hex:HEX (raw bytes), zeros:N (N zero bytes) in the commands below.

Commands:
  accept                   take the interpreter's connection (-rconnect)
  connect-file PATH        wait for the token file PATH (a glob pattern) ("port token"),
                           connect to 127.0.0.1:port (-rdebug)
  send FIELD...            send one message with these fields as its body
  startup [token=T] [rev=2] [order=1234] [charset=ISO8859/1]
                           send the start-up message (the file's token
                           unless given)
  expect FIELD...          read one message; its body must equal the fields
  expect-hex HEX           read one message; the whole of it (length
                           included) must equal HEX, ".." any byte
  recv                     read one message and log it
  refused PATH HOST        the token file PATH's port refuses a connection to HOST
                           (another address of the loopback range)
  silent MS                no message may arrive within MS milliseconds
  expect-close             the interpreter closes the connection
  close                    close the connection
  raw HEX                  send these bytes as they are (no length)
  signal NAME              send the signal (TERM, ...) to the interpreter whose
                           id the last token file's name ends with
Every message read is logged as "recv HEX"; a failure is logged as
"ERROR ..." and ends the peer with status 1.
"""

import glob
import os
import signal
import select
import shlex
import socket
import struct
import sys
import time

from peerbase import PeerBase, PeerError, matches, serve


def encode(fields):
    out = b""
    for f in fields:
        kind, _, value = f.partition(":")
        if kind == "u8":
            out += struct.pack(">B", int(value, 0))
        elif kind == "u16":
            out += struct.pack(">H", int(value, 0))
        elif kind == "u32":
            out += struct.pack(">I", int(value, 0))
        elif kind == "s16":
            b = value.encode("latin-1").decode("unicode_escape").encode("latin-1")
            out += struct.pack(">H", len(b) + 1) + b + b"\0"
        elif kind == "s32":
            b = value.encode("latin-1").decode("unicode_escape").encode("latin-1")
            out += struct.pack(">I", len(b) + 1) + b + b"\0"
        elif kind == "hex":
            out += bytes.fromhex(value)
        elif kind == "zeros":
            out += bytes(int(value, 0))
        else:
            raise PeerError("bad field " + f)
    return out


class Peer(PeerBase):
    def __init__(self, listener, log, timeout):
        super().__init__(listener, log, timeout)
        self.token = ""

    def connection(self):
        # The script takes or makes the connection itself.
        if self.conn is None:
            raise PeerError("no connection")
        return self.conn

    def read_message(self):
        head = self.read_exact(4)
        (n,) = struct.unpack(">I", head)
        if n > 1 << 24:
            raise PeerError("bad length %d" % n)
        data = head + self.read_exact(n)
        self.note("recv " + data.hex())
        return data

    def send(self, body):
        self.conn.sendall(struct.pack(">I", len(body)) + body)

    def token_file(self, path):
        end = time.time() + self.timeout
        while True:
            try:
                found = glob.glob(path)
                if found:
                    with open(found[0]) as f:
                        text = f.read()
                    if text.endswith("\n"):
                        break
            except OSError:
                pass
            if time.time() > end:
                raise PeerError("no token file " + path)
            time.sleep(0.01)
        port, self.token = text.split()
        self.owner = int(found[0].rsplit("-", 1)[1])
        return int(port)

    def connect_file(self, path):
        port = self.token_file(path)
        self.conn = socket.create_connection(("127.0.0.1", port), timeout=self.timeout)

    def refused(self, path, host):
        port = self.token_file(path)
        try:
            s = socket.create_connection((host, port), timeout=self.timeout)
        except ConnectionRefusedError:
            self.note("refused %s:%d" % (host, port))
            return
        s.close()
        raise PeerError("%s:%d accepted a connection" % (host, port))

    def run(self, lines):
        for line in lines:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            words = shlex.split(line)
            cmd, args = words[0], words[1:]
            if cmd == "accept":
                self.listener.settimeout(self.timeout)
                self.conn, _ = self.listener.accept()
                self.conn.settimeout(self.timeout)
            elif cmd == "connect-file":
                self.connect_file(args[0])
            elif cmd == "refused":
                self.refused(args[0], args[1])
            elif cmd == "send":
                self.send(encode(args))
            elif cmd == "startup":
                o = dict(a.partition("=")[::2] for a in args)
                self.send(encode(["u16:" + o.get("rev", "2"), "u16:" + o.get("order", "1234"), "s16:Linux",
                                  "s16:" + o.get("charset", "ISO8859/1"), "s16:tester",
                                  "s16:" + o.get("token", self.token)]))
            elif cmd == "expect":
                data = self.read_message()
                want = encode(args)
                if data[4:] != want:
                    raise PeerError("got %s, expected %s" % (data[4:].hex(), want.hex()))
            elif cmd == "expect-hex":
                data = self.read_message()
                if not matches(" ".join(args), data):
                    raise PeerError("got %s, expected %s" % (data.hex(), " ".join(args)))
            elif cmd == "recv":
                self.read_message()
            elif cmd == "silent":
                r, _, _ = select.select([self.conn], [], [], int(args[0]) / 1000.0)
                if r:
                    data = self.conn.recv(65536)
                    raise PeerError("unexpected bytes %s" % data.hex())
            elif cmd == "expect-close":
                while True:
                    try:
                        piece = self.conn.recv(65536)
                    except ConnectionResetError:
                        break  # closed with our bytes unread
                    if not piece:
                        break
                    self.note("recv " + piece.hex())
            elif cmd == "close":
                self.conn.close()
                self.conn = None
            elif cmd == "raw":
                self.conn.sendall(bytes.fromhex(args[0]))
            elif cmd == "signal":
                os.kill(self.owner, getattr(signal, "SIG" + args[0]))
            else:
                raise PeerError("unknown command " + cmd)


if __name__ == "__main__":
    sys.exit(serve(Peer))
