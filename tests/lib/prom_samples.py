#!/usr/bin/env python3
"""Reads a Prometheus text exposition (a scrape) and prints the value of every sample of metric
NAME whose labels include each LABEL=VALUE given, one per line, integers without a fraction:
    prom_samples.py SCRAPE NAME [LABEL=VALUE...]"""
import re
import sys

SAMPLE = re.compile(r'^([A-Za-z_:][A-Za-z0-9_:]*)(?:\{(.*)\})? (\S+)(?: \d+)?$')
LABEL = re.compile(r'([A-Za-z_][A-Za-z0-9_]*)="((?:[^"\\]|\\.)*)",?')
UNESCAPE = {"\\\\": "\\", '\\"': '"', "\\n": "\n"}


def labels(text):
    out, pos = {}, 0
    while pos < len(text):
        m = LABEL.match(text, pos)
        if not m:
            raise ValueError("bad labels: " + text)
        out[m.group(1)] = re.sub(r'\\[\\"n]', lambda e: UNESCAPE[e.group(0)], m.group(2))
        pos = m.end()
    return out


def main():
    scrape, name = sys.argv[1], sys.argv[2]
    want = dict(a.split("=", 1) for a in sys.argv[3:])
    with open(scrape, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = SAMPLE.match(line.rstrip("\n"))
            if not m or m.group(1) != name:
                continue
            have = labels(m.group(2) or "")
            if all(have.get(k) == v for k, v in want.items()):
                v = float(m.group(3))
                print(int(v) if v.is_integer() else v)


if __name__ == "__main__":
    main()
