"""Expected IDE group rows of a host root, from its profile: the PCI listing and name file, the
root's localcli device and path lists, the device descriptions in simdata/devices/, their
run-time state in simdata/state/drive/ and the SMBIOS drive inventory (simdata/smbios.txt).
Prints the walk lines (snmpwalk -On) of the scalars, zmtIdeControllerTable and
zmtIdeAtaDiskTable; with "disks" one line per disk: number|description name|location text|bay number."""
import os
import re
import subprocess
import sys

from expect_common import UNKNOWN, keyvals, read_root, rejected_pages, remaining_estimate

root = sys.argv[1]


def read(path, default=""):
    return read_root(root, path, default)
C = ".1.3.6.1.4.1.61428.14.2.3.1.1"
D = ".1.3.6.1.4.1.61428.14.2.4.1.1"




def localcli(*words):
    env = {"PATH": "%s/bin:%s/sbin:%s/simdata/tools" % (root, root, root), "LC_ALL": "C"}
    r = subprocess.run([os.path.join(root, "sbin/localcli")] + list(words), env=env,
                       capture_output=True, text=True)
    return r.stdout



def remaining(h, w):
    if h in (0, UNKNOWN) or w in (0, UNKNOWN):
        return UNKNOWN
    return remaining_estimate(h, w)


def wear_status(w):
    return 2 if w <= 94 else 4 if w <= 97 else 5 if w <= 99 else 6


def text(v):
    return ('STRING: "%s"' % v) if v else '""'


def controller():
    """The first IDE or SATA controller in slot 0 of the PCI listing."""
    for block in localcli("hardware", "pci", "list").split("\n\n"):
        f = {}
        for line in block.splitlines():
            if ":" in line and line.startswith("   "):
                k, v = line.strip().split(":", 1)
                f[k] = v.strip()
        cls = int(f.get("Device Class", "0"), 16)
        slot = int(f.get("Physical Slot", "0")) & 0xFF
        slot = 0 if slot == 255 else slot
        if cls >> 8 == 1 and cls & 0xFF in (1, 6) and slot == 0:
            return f
    return None


def product(f):
    """The inventory's name: for the maker's standard subsystem the product data file's device
    name with its subsystem name, otherwise the name databases' (as the listing names it)."""
    ven, dev = f["Vendor ID"][2:].lower(), f["Device ID"][2:].lower()
    subven, subdev = f["SubVendor ID"][2:].lower(), f["SubDevice ID"][2:].lower()
    if subven in ("1f2b", "1f6a") and subdev == "2d93":
        name, sub, in_ven, in_dev = None, None, False, False
        for line in read("opt/orud/data/pci.ids").splitlines():
            if line.startswith("#") or not line.strip():
                continue
            words = line.split()
            if not line.startswith("\t"):
                in_ven, in_dev = words[0].lower() == ven, False
            elif line.startswith("\t\t"):
                if in_dev and words[0].lower() == subven and words[1].lower() == subdev:
                    sub = line.strip().split(None, 2)[2].strip()
            elif in_ven:
                in_dev = words[0].lower() == dev
                if in_dev:
                    name = line.strip().split(None, 1)[1].strip()
        if name:
            return "%s (%s)" % (name, sub) if sub else name
    return f.get("Device Name", "")


def smbios_locations():
    out, serial, loc, kind = {}, None, None, None
    for line in read("simdata/smbios.txt").splitlines() + ["type end"]:
        line = line.split("#", 1)[0].strip()
        if line.startswith("type "):
            if serial is not None and loc is not None:
                out.setdefault(serial, loc)
            serial = loc = None
            kind = line.split()[1]
        elif kind == "242" and "=" in line:
            k, v = [s.strip() for s in line.split("=", 1)]
            if k == "serial":
                serial = v.strip('"')
            elif k == "location":
                loc = v.strip('"')
    return out


def disks():
    """Local ATA disks of the device list: (number, id, size, devfs, model, revision, ssd)."""
    out = []
    for block in localcli("storage", "core", "device", "list").split("\n\n"):
        lines = block.strip("\n").splitlines()
        if not any("Local ATA Disk" in l for l in lines):
            continue
        f = {}
        for line in lines[1:]:
            if ":" in line:
                k, v = line.strip().split(":", 1)
                f.setdefault(k, v.strip())
        out.append({"n": len(out) + 1, "id": lines[0].strip(), "size": int(f.get("Size", "0")),
                    "devfs": f.get("Devfs Path", ""), "model": f.get("Model", "").split(" ")[0],
                    "revision": f.get("Revision", "").split(" ")[0],
                    "ssd": "true" in f.get("Is SSD", "")})
    return out


def path_state(dev_id):
    lines = localcli("storage", "core", "path", "list").splitlines()
    i = 0
    while i < len(lines) and not ("sata." in lines[i] and dev_id in lines[i]):
        i += 1
    while i < len(lines) and "Adapter:" not in lines[i]:
        i += 1
    while i < len(lines) and "State:" not in lines[i]:
        i += 1
    return lines[i].split("State:", 1)[1].split()[0] if i < len(lines) else ""


def description(devfs):
    node = os.path.join(root, devfs.lstrip("/"))
    if not os.path.exists(node):
        return None, {}
    name = os.path.basename(os.path.realpath(node))
    desc = keyvals(read(os.path.join("simdata/devices", name)))
    desc.update(keyvals(read(os.path.join("simdata/state/drive", name))))
    return name, desc


def disk_rows():
    locs = smbios_locations()
    rows = []
    for d in disks():
        name, desc = description(d["devfs"])
        state = path_state(d["id"])
        opened = name is not None and desc.get("node") != "absent"
        serial = desc.get("unit_serial", desc.get("serial", "")).strip() if name else ""
        cols = {1: "INTEGER: 1", 2: "INTEGER: %d" % d["n"], 3: text(d["model"][:40]),
                5: text(serial[:40]), 8: "INTEGER: %d" % d["size"], 10: "INTEGER: 1",
                11: "INTEGER: 4", 13: "INTEGER: 1", 14: "INTEGER: 1", 15: text(d["devfs"]),
                16: "INTEGER: 3", 17: "INTEGER: 3", 18: "INTEGER: %d" % (3 if d["ssd"] else 2)}
        by_path = 2 if "active" in state else 4 if "dead" in state else 1
        # A node that no longer opens leaves the values of its last open (the test starts with
        # every node opening).
        if name is not None:
            cols[4] = text(desc.get("firmware", desc.get("revision", ""))[:8])
            cols[9] = "INTEGER: 2"
            status = 2 if desc.get("smart", "ok") != "failed" else 3
            t = int(desc.get("temperature", "0"))
            cols[23] = "Gauge32: %d" % (0 if t == 0x80 else min(max(t, 0), 255))
            for c in (24, 25, 26):
                cols[c] = "Gauge32: 0"
            if d["ssd"]:
                h = int(desc.get("power_on_hours", "0"))
                if 1 in rejected_pages(desc):
                    h = UNKNOWN
                if 7 in rejected_pages(desc):  # endurance unread: wear unknown, no estimate
                    cols[19] = "INTEGER: 1"
                    if h == 65535:
                        h = UNKNOWN
                    cols[20] = "Counter32: %d" % h
                    cols[21] = "Gauge32: %d" % UNKNOWN
                    cols[22] = "Counter32: %d" % UNKNOWN
                else:
                    w = min(max(int(desc.get("endurance_used", "0")), 0), 255)
                    cols[19] = "INTEGER: %d" % wear_status(w)
                    if h == 65535 or w > 32767:
                        h = w = UNKNOWN
                    cols[20] = "Counter32: %d" % h
                    cols[21] = "Gauge32: %d" % w
                    cols[22] = "Counter32: %d" % remaining(h, w)
            else:
                cols[19] = "INTEGER: 1"
                for c, t in ((20, "Counter32"), (21, "Gauge32"), (22, "Counter32")):
                    cols[c] = "%s: %d" % (t, UNKNOWN)
        if not opened:
            cols[9] = "INTEGER: 1"
            status = by_path
        if name is None:  # never opened: the values of a new row
            cols[4] = text(d["revision"])
            cols[19] = "INTEGER: %d" % (2 if d["ssd"] else 1)
            for c, t in ((20, "Counter32"), (21, "Gauge32"), (22, "Counter32")):
                cols[c] = "%s: %d" % (t, UNKNOWN)
            for c in (23, 24, 25, 26):
                cols[c] = "Gauge32: 0"
        cols[6] = cols[7] = "INTEGER: %d" % status
        loc = ""
        if serial:
            key = serial.split(" ")[0]
            for s, l in locs.items():
                if key.startswith(s):
                    loc = l
                    break
        m = re.match(r"SATA Drive Box (\d+) Bay (\d+)", loc)
        cols[12] = "INTEGER: %d" % ((int(m.group(2)) if m else d["n"]) + 20)
        cols[27] = text(loc)
        rows.append((d, name, loc, status, cols))
    return rows


if len(sys.argv) > 2 and sys.argv[2] == "disks":
    for d, name, loc, status, cols in disk_rows():
        print("%d|%s|%s|%s" % (d["n"], name or "", loc, cols[12].split(": ")[1]))
    sys.exit(0)

f = controller()
rows = disk_rows() if f is not None else []
worst = max([2] + [r[3] for r in rows])
print(".1.3.6.1.4.1.61428.14.1.1.0 = INTEGER: 1")
print(".1.3.6.1.4.1.61428.14.1.2.0 = INTEGER: 25")
print(".1.3.6.1.4.1.61428.14.1.3.0 = INTEGER: %d" % worst)
if f is not None:
    slot = int(f.get("Physical Slot", "0")) & 0xFF
    slot = 0 if slot == 255 else slot
    bus, rest = f["Address"].split(":")[1:]
    dev, fn = rest.split(".")
    vals = {1: "INTEGER: 1", 2: "INTEGER: 2", 3: text(product(f)[:79]), 4: '""',
            5: "INTEGER: %d" % slot, 6: "INTEGER: 2", 7: "INTEGER: 2", 8: '""',
            9: text("Slot %d" % slot),
            10: text("0000:%02x:%02x.%x" % (int(bus, 16), int(dev, 16), int(fn, 16)))}
    for c in range(1, 11):
        print("%s.%d.1 = %s" % (C, c, vals[c]))
for c in range(1, 28):
    for d, name, loc, status, cols in rows:
        print("%s.%d.1.%d = %s" % (D, c, d["n"], cols[c]))
