#!/usr/bin/env python3
"""Stands in for the reverse proxy's socket in tests.

  revproxy_sink.py listen SOCKET OUT   accepts connections one after the other and appends
                                       every byte received to OUT; connection events go to
                                       OUT.events ("connect" / "disconnect" lines)
  revproxy_sink.py compare DUMP OUT    splits OUT into AgentX PDUs and compares them with the
                                       Notify PDUs the master received (snmpd -d packet dump
                                       DUMP); prints the PDU count, exits 1 on a difference
"""
import os
import socket
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import agentx_dump  # noqa: E402


def listen(path, out):
    if os.path.exists(path):
        os.unlink(path)
    srv = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    srv.bind(path)
    srv.listen(4)
    while True:
        conn, _ = srv.accept()
        with open(out + ".events", "a") as ev:
            ev.write("connect\n")
        while True:
            data = conn.recv(65536)
            if not data:
                break
            with open(out, "ab") as f:
                f.write(data)
        conn.close()
        with open(out + ".events", "a") as ev:
            ev.write("disconnect\n")


def split_pdus(data):
    pdus, off = [], 0
    while off + 20 <= len(data):
        order = ">" if data[off + 2] & 0x10 else "<"
        (payload,) = struct.unpack_from(order + "I", data, off + 16)
        pdus.append(bytes(data[off : off + 20 + payload]))
        off += 20 + payload
    return pdus, off == len(data)


def compare(dump, out):
    with open(dump, errors="replace") as f:
        master = [bytes(d) for direction, _n, d in agentx_dump.packets(f)
                  if direction == "recv" and len(d) >= 20 and d[1] == 12]
    with open(out, "rb") as f:
        copies, whole = split_pdus(f.read())
    print(len(copies))
    if not whole:
        print("trailing bytes in the copy", file=sys.stderr)
        return 1
    if copies != master:
        print("copies %s\nmaster %s" % ([c.hex() for c in copies], [m.hex() for m in master]),
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    if sys.argv[1] == "listen":
        listen(sys.argv[2], sys.argv[3])
    else:
        sys.exit(compare(sys.argv[2], sys.argv[3]))
