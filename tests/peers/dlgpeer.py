#!/usr/bin/env python3
"""A scripted dialog-server and run-server peer for the dialog client's tests.

It listens on 127.0.0.1 (port 0: the system picks one), writes the port to
the port file (by rename, once listening) and plays a script, one command a
line (a line beginning with "#" is a comment).  It decodes and encodes with its own code, not
the client's.

Dialog messages: a 32-bit big-endian total length T, then 22 words (word 0
= T - 4, word 1, word 2 the code, words 3-21 fields) and a string area;
string fields hold offset + 1.

Commands:
  accept               take the next connection (the first command that
                       needs one takes it by itself)
  hello [answer=HEX]   read the client's 12-byte hello, check it, answer it
                       (default: the good answer 00000008 "ZD.DLG" 01 00)
  expect HEX           read one message; its bytes (the length included)
                       must equal HEX (".." matches any byte)
  request CODE [wN=V] [sN=TEXT]
                       read one message and check it: the framing, the
                       padding, code CODE, word N = V, string field N = TEXT
                       (other words of the script are not checked)
  result CODE [wN=V] [sN=TEXT] [w0=V] [w1=V] [len=V] [area=HEX]
                       send a result; sN puts a string into field N; w0, w1
                       and len override the header words
  send HEX             send raw bytes
  stall                stop answering; wait until the client closes
  close                close the connection
  wait-close           read until the client closes the connection
  run [reply=TEXT] [raw=HEX] [back=1]
                       take a run-server connection: read the request, log
                       "run TYPE TEXT", answer TEXT (default "0 started")
                       or the raw bytes; back=1: connect to the address of a
                       "DLG" request, whose connection later commands use
  run-expect HEX       take a run-server connection, check the whole request
                       bytes, answer "0 ok"
Every message read is logged as "recv HEX"; a failure is logged as
"ERROR ..." and ends the peer with status 1.
"""

import shlex
import socket
import struct
import sys

from peerbase import PeerBase, PeerError, matches, serve, unhex


def kv(args):
    out = {}
    for a in args:
        k, _, v = a.partition("=")
        out[k] = v
    return out


class Peer(PeerBase):
    def read_message(self):
        head = self.read_exact(4)
        (t,) = struct.unpack(">I", head)
        if t < 4 + 88 or t > 1 << 20:
            raise PeerError("bad total length %d" % t)
        data = head + self.read_exact(t - 4)
        self.note("recv " + data.hex())
        return data

    def decode(self, data):
        """The words and the string area of a message, with its checks."""
        t = len(data)
        words = struct.unpack(">22I", data[4:92])
        area = data[92:]
        if words[0] != t - 4:
            raise PeerError("word 0 is %d, T - 4 is %d" % (words[0], t - 4))
        if words[1] != 0:
            raise PeerError("word 1 of a request is %d" % words[1])
        if len(area) % 4:
            raise PeerError("string area of %d bytes is not padded to 4" % len(area))
        return words, area

    def string(self, area, field):
        if field == 0:
            return ""
        at = field - 1
        end = area.find(b"\0", at)
        if at >= len(area) or end < 0:
            raise PeerError("string field %d outside the area" % field)
        return area[at:end].decode("latin-1")

    def do_request(self, args):
        words, area = self.decode(self.read_message())
        code = int(args[0], 0)
        if words[2] != code:
            raise PeerError("request code %d, expected %d" % (words[2], code))
        for k, v in kv(args[1:]).items():
            n = int(k[1:])
            if k[0] == "w":
                want = int(v, 0) & 0xFFFFFFFF
                if words[n] != want:
                    raise PeerError("word %d is %d, expected %d" % (n, words[n], want))
            elif k[0] == "s":
                got = self.string(area, words[n])
                want = v.encode("latin-1").decode("unicode_escape")
                if got != want:
                    raise PeerError("string %d is %r, expected %r" % (n, got, want))
        self.note("request %d ok" % code)

    def build_result(self, args):
        opts = kv(args[1:])
        words = [0] * 22
        words[2] = int(args[0], 0)
        area = b""
        for k, v in opts.items():
            if k[0] == "s" and k[1:].isdigit():
                text = v.encode("latin-1").decode("unicode_escape").encode("latin-1")
                words[int(k[1:])] = len(area) + 1
                area += text + b"\0"
        while len(area) % 4:
            area += b"\0"
        if "area" in opts:
            area = unhex(opts["area"])
        for k, v in opts.items():
            if k[0] == "w" and k[1:].isdigit():
                words[int(k[1:])] = int(v, 0) & 0xFFFFFFFF
        if "w0" not in opts:
            words[0] = 88 + len(area)
        t = int(opts["len"], 0) if "len" in opts else 4 + 88 + len(area)
        return struct.pack(">I", t) + struct.pack(">22I", *words) + area

    def do_hello(self, args):
        got = self.read_exact(12)
        self.note("recv " + got.hex())
        if got != unhex("00000008 5A442E444C47 01 00"):
            raise PeerError("bad hello " + got.hex())
        answer = kv(args).get("answer", "00000008 5A442E444C47 01 00")
        self.connection().sendall(unhex(answer))

    def do_run(self, args, expect=None):
        opts = kv(args)
        self.listener.settimeout(self.timeout)
        c, _ = self.listener.accept()
        c.settimeout(self.timeout)
        head = self.read_exact(4, c)
        (t,) = struct.unpack(">I", head)
        if t < 9 or t > 1024:
            raise PeerError("bad run request length %d" % t)
        body = self.read_exact(t - 4, c)
        data = head + body
        self.note("recv " + data.hex())
        if expect is not None and not matches(expect, data):
            raise PeerError("run request %s, expected %s" % (data.hex(), expect))
        if body[3] != 0 or body[-1] != 0:
            raise PeerError("run request without its NULs")
        kind = body[:3].decode("latin-1")
        text = body[4:-1].decode("latin-1")
        self.note("run %s %s" % (kind, text))
        if "raw" in opts:
            c.sendall(unhex(opts["raw"]))
        else:
            reply = opts.get("reply", "0 started").encode("latin-1") + b"\0"
            c.sendall(struct.pack(">I", 4 + len(reply)) + reply)
        c.close()
        if opts.get("back") == "1":
            if kind != "DLG":
                raise PeerError("connect-back for a %s request" % kind)
            address = text.split()[0]
            host, _, port = address.rpartition(":")
            if self.conn is not None:
                self.conn.close()
            self.conn = socket.create_connection((host, int(port)), timeout=self.timeout)
            self.conn.settimeout(self.timeout)

    def run(self, lines):
        for raw in lines:
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            words = shlex.split(line)
            cmd, args = words[0], words[1:]
            self.note("> " + line)
            if cmd == "accept":
                self.accept()
            elif cmd == "hello":
                self.do_hello(args)
            elif cmd == "expect":
                data = self.read_message()
                if not matches(" ".join(args), data):
                    raise PeerError("message %s, expected %s" % (data.hex(), " ".join(args)))
            elif cmd == "request":
                self.do_request(args)
            elif cmd == "result":
                self.connection().sendall(self.build_result(args))
            elif cmd == "send":
                self.connection().sendall(unhex(" ".join(args)))
            elif cmd in ("wait-close", "stall"):
                c = self.connection()
                while True:
                    try:
                        piece = c.recv(4096)
                    except socket.timeout:
                        raise PeerError("the client did not close")
                    except ConnectionResetError:
                        break  # closed with our bytes unread
                    if not piece:
                        break
                    self.note("recv " + piece.hex())
            elif cmd == "close":
                self.connection().close()
                self.conn = None
            elif cmd == "run":
                self.do_run(args)
            elif cmd == "run-expect":
                self.do_run([], expect=" ".join(args))
            else:
                raise PeerError("unknown command " + cmd)


if __name__ == "__main__":
    sys.exit(serve(Peer))
