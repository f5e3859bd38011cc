#!/usr/bin/env python3
"""A stand-in for zandcore in the tests of zdstart.  It logs its argument
vector, working folder and environment to zandcore.log beside itself, then
plays zandcore.play (JSON, beside itself):
  {"stdout": [lines], "stderr": [lines], "connect": true|false,
   "link": [lines sent as output messages after CONT], "exit": N}
With -rconnect HOST:PORT and connect (the default) it connects back as the
interpreter does, sends the location message, waits for CONT (logged in
hex), writes its lines and ends, which closes the link.
"""
import json
import os
import socket
import struct
import sys

here = os.path.dirname(os.path.abspath(__file__))
play = {}
try:
    with open(os.path.join(here, "zandcore.play")) as f:
        play = json.load(f)
except OSError:
    pass
with open(os.path.join(here, "zandcore.log"), "w") as log:
    json.dump({"argv": sys.argv[1:], "cwd": os.getcwd(), "env": dict(os.environ)}, log)


def counted(text):
    data = text.encode("latin-1") + b"\0"
    return struct.pack(">H", len(data)) + data


def frame(body):
    return struct.pack(">I", len(body)) + body


link = None
args = sys.argv[1:]
if "-rconnect" in args and play.get("connect", True):
    host, port = args[args.index("-rconnect") + 1].rsplit(":", 1)
    link = socket.create_connection((host, int(port)))
    location = struct.pack(">H", 0) + counted("PROG") + struct.pack(">HH", 1, 10) + counted("") * 3
    link.sendall(frame(location))
    head = b""
    while len(head) < 4:
        head += link.recv(4 - len(head))
    (n,) = struct.unpack(">I", head)
    body = b""
    while len(body) < n:
        body += link.recv(n - len(body))
    with open(os.path.join(here, "zandcore.cont"), "w") as f:
        f.write((head + body).hex())
for line in play.get("stdout", []):
    sys.stdout.write(line + "\n")
sys.stdout.flush()
for line in play.get("stderr", []):
    sys.stderr.write(line + "\n")
sys.stderr.flush()
if link:
    for line in play.get("link", []):
        link.sendall(frame(struct.pack(">H", 1) + counted(line) + b"\0"))
    link.close()
sys.exit(play.get("exit", 0))
