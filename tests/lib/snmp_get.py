#!/usr/bin/env python3
"""An SNMPv2c GET of any number of OIDs (net-snmp's tools take at most 128), for tests.

    snmp_get.py HOST PORT COMMUNITY TIMEOUT OID...

Prints "error STATUS INDEX" when the answer carries an error, else "values N" and one line
"OID TAG" per binding (TAG the BER tag of its value: 0x80-0x82 are the SNMPv2 exceptions).
Exits 1 without an answer in TIMEOUT seconds.
"""
import socket
import sys


def length(n):
    if n < 0x80:
        return bytes([n])
    b = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(b)]) + b


def tlv(tag, body):
    return bytes([tag]) + length(len(body)) + body


def integer(v):
    return tlv(0x02, v.to_bytes(max(1, (v.bit_length() + 8) // 8), "big", signed=True))


def encode_oid(text):
    ids = [int(x) for x in text.strip(".").split(".")]
    out = bytearray([ids[0] * 40 + ids[1]])
    for v in ids[2:]:
        chunk = [v & 0x7F]
        v >>= 7
        while v:
            chunk.append(0x80 | (v & 0x7F))
            v >>= 7
        out.extend(reversed(chunk))
    return tlv(0x06, bytes(out))


def decode_oid(b):
    ids = [b[0] // 40, b[0] % 40]
    v = 0
    for x in b[1:]:
        v = (v << 7) | (x & 0x7F)
        if not x & 0x80:
            ids.append(v)
            v = 0
    return "." + ".".join(map(str, ids))


def parse(b, off):
    tag = b[off]
    n = b[off + 1]
    off += 2
    if n & 0x80:
        k = n & 0x7F
        n = int.from_bytes(b[off:off + k], "big")
        off += k
    return tag, b[off:off + n], off + n


def items(body):
    off = 0
    while off < len(body):
        tag, value, off = parse(body, off)
        yield tag, value


def main():
    host, port, community, timeout = sys.argv[1], int(sys.argv[2]), sys.argv[3], float(sys.argv[4])
    binds = b"".join(tlv(0x30, encode_oid(o) + b"\x05\x00") for o in sys.argv[5:])
    pdu = tlv(0xA0, integer(4711) + integer(0) + integer(0) + tlv(0x30, binds))
    msg = tlv(0x30, integer(1) + tlv(0x04, community.encode()) + pdu)
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.settimeout(timeout)
    s.sendto(msg, (host, port))
    try:
        data, _ = s.recvfrom(65536)
    except socket.timeout:
        print("timeout")
        return 1
    _, message, _ = parse(data, 0)
    fields = list(items(message))
    resp = list(items(fields[2][1]))
    status = int.from_bytes(resp[1][1], "big")
    index = int.from_bytes(resp[2][1], "big")
    if status:
        print("error %d %d" % (status, index))
        return 0
    binds = list(items(resp[3][1]))
    print("values %d" % len(binds))
    for _, vb in binds:
        (_, name), (tag, _) = list(items(vb))
        print("%s 0x%02x" % (decode_oid(name), tag))
    return 0


if __name__ == "__main__":
    sys.exit(main())
