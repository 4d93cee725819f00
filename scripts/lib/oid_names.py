#!/usr/bin/env python3
"""Copies text from standard input to standard output with every numeric OID (.1.3.6.1...)
replaced by its name from the MIB modules on the net-snmp tools' path (MIBDIRS, MIBS);
OIDs no module names stay as they are."""
import re
import subprocess
import sys

OID = re.compile(r"(?<![\w.])\.1(?:\.\d+)+")


def names(oids):
    if not oids:
        return {}
    out = subprocess.run(["snmptranslate", *oids], capture_output=True, text=True).stdout
    lines = [line for line in out.splitlines() if line.strip()]
    if len(lines) != len(oids):
        return {}
    return {oid: name for oid, name in zip(oids, lines) if not name.startswith(".")}


def main():
    text = sys.stdin.read()
    found = sorted(set(OID.findall(text)))
    table = names(found)
    sys.stdout.write(OID.sub(lambda m: table.get(m.group(0), m.group(0)), text))


if __name__ == "__main__":
    main()
