"""Pieces shared by the scripts that compute a group's expected rows from a host root."""

import math
import os
import struct

UNKNOWN = 4294967295


def read_root(root, path, default=""):
    """A file of the host root, or default when it cannot be read."""
    try:
        with open(os.path.join(root, path)) as f:
            return f.read()
    except OSError:
        return default


def keyvals(text):
    """key=value lines; the last line of a key wins, as the agent's host state reads them."""
    out = {}
    for line in text.splitlines():
        if "=" in line:
            k, v = line.split("=", 1)
            out[k.strip()] = v
    return out


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def remaining_estimate(h, w):
    """Remaining hours from hours used and wear (hundredths of a percent), in single precision,
    as the agent computes them."""
    est = f32(f32(h) / f32(f32(w) / f32(10000.0)))
    return int(math.trunc(f32(est - f32(h))))


def rejected_pages(desc):
    """The pages (hexadecimal codes) a device description's "rejected_pages" lists."""
    out = set()
    for item in desc.get("rejected_pages", "").split(","):
        try:
            out.add(int(item.strip(), 16))
        except ValueError:
            pass
    return out
