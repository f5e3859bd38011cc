"""What the scripted test peers share: the errors they report, hex helpers,
the connection they serve and the start that listens on 127.0.0.1 port 0,
writes the port to the port file (by rename) and plays the script.

A peer's failure is logged as "ERROR ..." and ends it with status 1.
"""

import argparse
import os
import socket
import struct


class PeerError(Exception):
    pass


def unhex(text):
    return bytes.fromhex(text.replace(" ", ""))


def matches(pattern, data):
    """Whether data's bytes are the hex pattern's, ".." standing for any byte."""
    pattern = pattern.replace(" ", "")
    if len(pattern) != 2 * len(data):
        return False
    for i in range(len(data)):
        p = pattern[2 * i:2 * i + 2]
        if p != ".." and int(p, 16) != data[i]:
            return False
    return True


class PeerBase:
    def __init__(self, listener, log, timeout):
        self.listener = listener
        self.log = log
        self.timeout = timeout
        self.conn = None

    def note(self, text):
        self.log.write(text + "\n")
        self.log.flush()

    def connection(self):
        """The connection; the first use takes the next one offered."""
        if self.conn is None:
            self.accept()
        return self.conn

    def accept(self):
        if self.conn is not None:
            self.conn.close()
        self.listener.settimeout(self.timeout)
        self.conn, _ = self.listener.accept()
        self.conn.settimeout(self.timeout)

    def read_exact(self, n, conn=None):
        conn = conn or self.connection()
        data = b""
        while len(data) < n:
            piece = conn.recv(n - len(data))
            if not piece:
                raise PeerError("connection closed after %d of %d bytes" % (len(data), n))
            data += piece
        return data


def serve(peer_class, log_mode="a"):
    """Runs a peer of peer_class on the script named on the command line;
    returns the exit status."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--timeout", type=float, default=20.0)
    parser.add_argument("script")
    args = parser.parse_args()
    with open(args.script) as f:
        lines = f.read().splitlines()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % listener.getsockname()[1])
    os.rename(tmp, args.port_file)
    with open(args.log, log_mode) as log:
        peer = peer_class(listener, log, args.timeout)
        try:
            peer.run(lines)
        except (PeerError, OSError, ValueError, KeyError, struct.error) as e:
            peer.note("ERROR %s" % e)
            return 1
        finally:
            if peer.conn is not None:
                peer.conn.close()
    return 0
