#!/usr/bin/env python3
"""A scripted database-server peer for the client library's tests.

It listens on 127.0.0.1 (port 0: the system picks one), writes the port to
the port file (by rename, once listening) and plays a script, one command a
line ("#" starts a comment).  It decodes and encodes with its own code, so a
mistake shared by the client and the project's server still shows.

Commands:
  accept                 take the next connection (the first command that
                         needs one takes it by itself)
  hello [k=v ...]        read the start-up record, check it, answer it.
                         revision=1 order=1234 platform=LINUX charset=ISO8859/1
                         caps=0 suggested=32768 max=0 challenge=abc status=0
                         text=... (status text) body=HEX (answer with these
                         bytes instead) record=HEX (the start-up record's
                         body must be these bytes)
  expect HEX             read one message; its body must equal HEX ("..")
                         matches any byte, blanks are ignored)
  recv                   read one message and log it
  reply [k=v ...]        answer the last request (its id): status=0 text=...
                         mask=0x2df w0=.. w9=.. (status words), align=N
                         (then pad), obj=HEX (a 32-bit length and the bytes),
                         then=HEX (raw bytes), pad=N (N zero bytes),
                         id=N (another id)
  note TEXT              a status-1 note for the last request
  frame HEX              send one message with this body
  send HEX               send raw bytes
  close                  close the connection
  wait-close             read until the client closes the connection
Every message read is logged as "recv HEX"; a failure is logged as
"ERROR ..." and ends the peer with status 1.
"""

import shlex
import struct
import sys

from peerbase import PeerBase, PeerError, serve, unhex


def number(text):
    return int(text, 0)


class Peer(PeerBase):
    def __init__(self, listener, log, timeout):
        super().__init__(listener, log, timeout)
        self.order = ">"      # struct byte order of the body after hello
        self.last_id = 0

    def accept(self):
        super().accept()
        self.order = ">"
        self.last_id = 0
        self.note("accept")

    def read_message(self):
        (length,) = struct.unpack(">I", self.read_exact(4))
        if length > 16 * 1024 * 1024:
            raise PeerError("message length %d" % length)
        body = self.read_exact(length)
        self.note("recv " + body.hex())
        if len(body) >= 2:
            (self.last_id,) = struct.unpack(self.order + "H", body[:2])
        return body

    def send(self, data):
        # A client that refuses a message may close while it is being sent.
        try:
            self.connection().sendall(data)
        except (BrokenPipeError, ConnectionResetError):
            self.note("send: closed by client")

    def send_message(self, body):
        self.send(struct.pack(">I", len(body)) + body)

    def cstring(self, text, order=None):
        raw = text.encode("latin-1") + b"\0"
        return struct.pack((order or self.order) + "H", len(raw)) + raw

    # ---- commands ----

    def do_hello(self, args):
        body = self.read_message()
        if "record" in args and body.hex() != args["record"].replace(" ", "").lower():
            raise PeerError("start-up record %s" % body.hex())
        if body[:8] != b"ZD.DBSRV":
            raise PeerError("start-up magic %r" % body[:8])
        revision, order = struct.unpack(">HH", body[8:12])
        pos = 12
        texts = []
        for _ in range(3):
            (n,) = struct.unpack(">H", body[pos:pos + 2])
            pos += 2
            raw = body[pos:pos + n]
            if n < 1 or len(raw) != n or raw[-1] != 0:
                raise PeerError("start-up string at %d" % (pos - 2))
            texts.append(raw[:-1].decode("latin-1"))
            pos += n
        if pos != len(body):
            raise PeerError("start-up record has %d bytes left" % (len(body) - pos))
        self.note("startup revision=%d order=%d platform=%s charset=%s user=%s"
                  % (revision, order, texts[0], texts[1], texts[2]))
        if "body" in args:
            self.send_message(unhex(args["body"]))
            return
        status = number(args.get("status", "0"))
        answer = struct.pack(">HH", 0, status & 0xFFFF)
        if status != 0:
            self.send_message(answer + self.cstring(args.get("text", ""), ">"))
            return
        # The whole answer is big-endian; the order it names holds after it.
        o = ">"
        reply_order = number(args.get("order", "1234"))
        answer += struct.pack(">HH", number(args.get("revision", "1")), reply_order & 0xFFFF)
        answer += self.cstring(args.get("platform", "LINUX"), o)
        answer += self.cstring(args.get("charset", "ISO8859/1"), o)
        answer += struct.pack(o + "III", number(args.get("caps", "0")) & 0xFFFFFFFF,
                              number(args.get("suggested", "32768")), number(args.get("max", "0")))
        answer += self.cstring(args.get("challenge", "abc"), o)
        self.send_message(answer)
        self.order = "<" if reply_order == 1234 else ">"

    def do_reply(self, args):
        o = self.order
        reply_id = number(args["id"]) if "id" in args else self.last_id
        status = number(args.get("status", "0"))
        body = struct.pack(o + "HH", reply_id & 0xFFFF, status & 0xFFFF)
        if status != 0:
            body += self.cstring(args.get("text", ""))
        else:
            words = [number(args.get("w%d" % i, "0")) for i in range(10)]
            body += struct.pack(o + "H", number(args.get("mask", "0x2df")) & 0xFFFF)
            body += struct.pack(o + "10i", *words)
            if "align" in args:
                n = number(args["align"])
                # Measured from the body's start, always 1..n bytes.
                body += b"\0" * (n - (len(body) % n))
            if "obj" in args:
                obj = unhex(args["obj"])
                body += struct.pack(o + "I", len(obj)) + obj
            if "then" in args:
                body += unhex(args["then"])
            if "pad" in args:
                body += b"\0" * number(args["pad"])
        self.send_message(body)

    def run(self, lines):
        for number_, line in enumerate(lines, 1):
            line = line.split("#", 1)[0].strip() if not line.lstrip().startswith("note ") else line.strip()
            if not line:
                continue
            word, _, rest = line.partition(" ")
            if word in ("hello", "reply"):
                args = dict(part.split("=", 1) for part in shlex.split(rest))
                getattr(self, "do_" + word)(args)
            elif word == "accept":
                self.accept()
            elif word == "expect":
                body = self.read_message()
                want = rest.replace(" ", "").lower()
                got = body.hex()
                ok = len(got) == len(want) and all(w == "." or w == g for w, g in zip(want, got))
                if not ok:
                    raise PeerError("line %d: expected %s, got %s" % (number_, want, got))
            elif word == "recv":
                self.read_message()
            elif word == "note":
                body = struct.pack(self.order + "HH", self.last_id, 1) + self.cstring(rest)
                self.send_message(body)
            elif word == "frame":
                self.send_message(unhex(rest))
            elif word == "send":
                self.send(unhex(rest))
            elif word == "close":
                if self.conn is not None:
                    self.conn.close()
                    self.conn = None
                self.note("close")
            elif word == "wait-close":
                while True:
                    chunk = self.connection().recv(65536)
                    if not chunk:
                        break
                self.note("closed by client")
            else:
                raise PeerError("line %d: unknown command %s" % (number_, word))


if __name__ == "__main__":
    sys.exit(serve(Peer, log_mode="w"))
