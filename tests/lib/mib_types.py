#!/usr/bin/env python3
"""Checks a walk against the MIB modules on the net-snmp tools' path (MIBDIRS, MIBS).

    mib_types.py WALK ARC

WALK is the output of `snmpwalk -On -m "" -Ox ... ARC` (numeric OIDs, octet strings in hex).
Every walked object must have a name in the modules, be readable there, and its served type and
value must fit the module's syntax: INTEGER / Integer32 with its enumeration or ranges, OCTET
STRING with its sizes. Every readable object the modules define under ARC must have been
walked, unless nothing at all under its parent was: a table without rows (no such device on
the host) and a scalar group or arc the agent does not serve are left out, each column of a
table with rows and each scalar of a served group is required. Prints one line per mismatch
and exits 1 when there is any."""
import re
import subprocess
import sys


def translate(*args):
    return subprocess.run(["snmptranslate", *args], capture_output=True, text=True).stdout


def parse_walk(path):
    """oid -> (tag, value text); continuation lines of long hex strings are joined."""
    entries = {}
    last = None
    for line in open(path, encoding="utf-8", errors="replace"):
        line = line.rstrip("\n")
        m = re.match(r"^(\.[0-9.]+) = ([A-Za-z0-9-]+): ?(.*)$", line)
        if m:
            last = m.group(1)
            entries[last] = [m.group(2), m.group(3)]
        elif re.match(r"^(\.[0-9.]+) = \"\"$", line):  # an empty octet string
            last = None
            entries[line.split(" ", 1)[0]] = ["Hex-STRING", ""]
        elif re.match(r"^(\.[0-9.]+) = ", line):
            last = None
            entries[line.split(" ", 1)[0]] = ["none", line]
        elif last is not None:
            entries[last][1] += " " + line.strip()
    return entries


class Syntax:
    def __init__(self, text):
        self.text = text
        self.base = None
        self.enums = None
        self.ranges = None
        m = re.match(r"^\s*SYNTAX\s+(.*?)\s*$", text)
        if not m:
            return
        s = m.group(1)
        for base in ("OCTET STRING", "Integer32", "INTEGER", "Unsigned32", "Gauge32",
                     "Counter32", "TimeTicks", "IpAddress", "OBJECT IDENTIFIER"):
            if s.startswith(base):
                self.base = base
                s = s[len(base):].strip()
                break
        if s.startswith("{"):
            self.enums = {int(v) for v in re.findall(r"\((-?\d+)\)", s)}
        elif s.startswith("("):
            self.ranges = []
            for part in s.strip("() ").split("|"):
                lo, _, hi = part.strip().partition("..")
                self.ranges.append((int(lo), int(hi or lo)))


TAGS = {"OCTET STRING": "Hex-STRING", "Integer32": "INTEGER", "INTEGER": "INTEGER",
        "Unsigned32": "Gauge32", "Gauge32": "Gauge32", "Counter32": "Counter32",
        "TimeTicks": "Timeticks", "IpAddress": "IpAddress", "OBJECT IDENTIFIER": "OID"}


def definition(name):
    text = translate("-Td", name)
    syntax = next((Syntax(l) for l in text.splitlines() if l.strip().startswith("SYNTAX")), None)
    access = re.search(r"MAX-ACCESS\s+(\S+)", text)
    return syntax, access.group(1) if access else None


def check_value(oid, name, syntax, tag, value):
    want = TAGS.get(syntax.base)
    if tag == "STRING" and want == "Hex-STRING":  # an empty string prints as ""
        tag, value = "Hex-STRING", ""
    if tag != want:
        return f"{oid} {name}: served {tag}, the module says {syntax.base}"
    if want == "Hex-STRING":
        n = len(value.split())
        if syntax.ranges and not any(lo <= n <= hi for lo, hi in syntax.ranges):
            return f"{oid} {name}: {n} octets, the module allows {syntax.ranges}"
    elif want == "INTEGER":
        m = re.match(r"^(-?\d+)", value)
        if not m:
            return f"{oid} {name}: value {value!r} is no integer"
        v = int(m.group(1))
        if syntax.enums is not None and v not in syntax.enums:
            return f"{oid} {name}: {v} is not among {sorted(syntax.enums)}"
        if syntax.ranges and not any(lo <= v <= hi for lo, hi in syntax.ranges):
            return f"{oid} {name}: {v} is outside {syntax.ranges}"
    return None


def main():
    walk, arc = sys.argv[1], sys.argv[2]
    entries = parse_walk(walk)
    problems = []
    if not entries:
        problems.append("the walk is empty")
    defs = {}
    walked_objects = set()
    for oid, (tag, value) in entries.items():
        name = translate(oid).strip()
        label = name.split("::", 1)[-1].split(".", 1)[0]
        if "::" not in name or name.startswith("SNMPv2-SMI::enterprises"):
            problems.append(f"{oid}: no module names it ({name})")
            continue
        obj = name.split(".", 1)[0]
        walked_objects.add(translate("-On", obj).strip())
        if obj not in defs:
            defs[obj] = definition(obj)
        syntax, access = defs[obj]
        if syntax is None or syntax.base is None:
            problems.append(f"{oid} {name}: no usable SYNTAX ({syntax.text if syntax else ''})")
            continue
        if access not in ("read-only", "read-write", "read-create"):
            problems.append(f"{oid} {name}: served, but {access} in the module")
            continue
        p = check_value(oid, label, syntax, tag, value)
        if p:
            problems.append(p)

    # The other way round: each readable object the modules define under the arc is served
    # when anything under its parent (the table's entry, the scalars' group) is.
    served_parents = {o.rsplit(".", 1)[0] for o in walked_objects}
    for line in translate("-Tz", "-On").splitlines():
        m = re.match(r'^"(\S+)"\s+"([0-9.]+)"$', line)
        if not m or not ("." + m.group(2) + ".").startswith(arc.rstrip(".") + "."):
            continue
        oid = "." + m.group(2)
        if oid.rsplit(".", 1)[0] not in served_parents:
            continue
        syntax, access = definition(oid)
        if access in ("read-only", "read-write", "read-create") and oid not in walked_objects:
            problems.append(f"{oid} {m.group(1)}: defined readable, but not served")

    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
