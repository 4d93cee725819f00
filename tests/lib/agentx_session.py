#!/usr/bin/env python3
"""AgentX sessions through a master's socket, one after another: each connects, opens a
session (Open-PDU), expects its Response-PDU without error, closes it (Close-PDU) and waits for the hang-up that a proxy's connection ends with.

    agentx_session.py SOCKET COUNT

Prints the number of sessions opened; exits 1 at the first one that fails."""
import socket
import struct
import sys

OID = (1, 3, 6, 1, 4, 1, 61428, 99, 1)


def pdu(kind, session, packet, payload):
    # Version 1, network byte order (flag 0x10), session, transaction and packet ids, length.
    return struct.pack("!BBBBIIII", 1, kind, 0x10, 0, session, 0, packet, len(payload)) + payload


def open_payload(descr):
    oid = struct.pack("!BBBB", len(OID), 0, 0, 0) + b"".join(struct.pack("!I", s) for s in OID)
    text = descr.encode()
    pad = b"\0" * (-len(text) % 4)
    return struct.pack("!B3x", 5) + oid + struct.pack("!I", len(text)) + text + pad


def read_pdu(s):
    head = b""
    while len(head) < 20:
        chunk = s.recv(20 - len(head))
        if not chunk:
            raise EOFError("hang-up before a response")
        head += chunk
    _, kind, _, _, session, _, _, length = struct.unpack("!BBBBIIII", head)
    body = b""
    while len(body) < length:
        chunk = s.recv(length - len(body))
        if not chunk:
            raise EOFError("hang-up inside a response")
        body += chunk
    return kind, session, body


def main():
    path, count = sys.argv[1], int(sys.argv[2])
    done = 0
    for n in range(count):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.settimeout(20)
        try:
            s.connect(path)
            s.sendall(pdu(1, 0, 2 * n + 1, open_payload("soak session %d" % n)))
            kind, session, body = read_pdu(s)
            error = struct.unpack("!H", body[6:8])[0] if len(body) >= 8 else -1
            if kind != 18 or error != 0:
                print("session %d: response type %d error %d" % (n, kind, error), file=sys.stderr)
                return 1
            s.sendall(pdu(2, session, 2 * n + 2, struct.pack("!B3x", 1)))
            # The proxy ends the connection after a Close-PDU, the master's answer or not.
            while s.recv(4096):
                pass
            done += 1
        except (OSError, EOFError) as e:
            print("session %d: %s" % (n, e), file=sys.stderr)
            return 1
        finally:
            s.close()
    print(done)
    return 0


if __name__ == "__main__":
    sys.exit(main())
