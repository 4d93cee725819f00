#!/usr/bin/env python3
"""Decodes the AgentX packets of an snmpd packet dump (snmpd -d) for tests.

Prints one line per packet: direction, AgentX type, and for Open PDUs the timeout, the
subagent identifier and the description: "recv 1 timeout=120 oid=1.3... descr=TEXT".
"""
import re
import struct
import sys


def packets(lines):
    cur = None
    for line in lines:
        m = re.match(r"(Received|Sending) (\d+) byte", line)
        if m:
            if cur:
                yield cur
            cur = ["recv" if m.group(1) == "Received" else "send", int(m.group(2)), bytearray()]
            continue
        m = re.match(r"^\d{4}: ((?:[0-9A-F]{2}\s+)+)", line)
        if cur and m:
            cur[2].extend(bytes.fromhex("".join(m.group(1).split())))
    if cur:
        yield cur


def decode_oid(b, off, order):
    n, prefix = b[off], b[off + 1]
    subids = list(struct.unpack_from(order + "%dI" % n, b, off + 4))
    if prefix:
        subids = [1, 3, 6, 1, prefix] + subids
    return ".".join(map(str, subids)), off + 4 + 4 * n


def describe(direction, data):
    if len(data) < 20:
        return "%s short" % direction
    ptype, flags = data[1], data[2]
    order = ">" if flags & 0x10 else "<"
    out = "%s %d" % (direction, ptype)
    if ptype == 1 and len(data) >= 28:
        timeout = data[20]
        oid, off = decode_oid(data, 24, order)
        (slen,) = struct.unpack_from(order + "I", data, off)
        descr = data[off + 4 : off + 4 + slen].decode("latin-1")
        out += " timeout=%d oid=%s descr=%s" % (timeout, oid, descr)
    return out


def main():
    with open(sys.argv[1], errors="replace") as f:
        for direction, _size, data in packets(f):
            print(describe(direction, data))


if __name__ == "__main__":
    main()
