"""Expected SCSI group rows of a host root, from its profile: simdata/storlib/config, the
device descriptions in simdata/devices/, the run-time state in simdata/state/sas/ and
simdata/state/drive/ and the localcli path list. Prints the walk lines (snmpwalk -On) of the
scalars, zmtSasHbaTable and zmtSasPhyDrvTable; with "candidate" the device name of a healthy
drive outside any logical drive; with "member" one of a healthy member of a logical drive;
with "drive NAME" the drive's HBA index, drive index and its trap's row values."""
import math
import os
import re
import sys

from expect_common import UNKNOWN, keyvals, read_root, rejected_pages, remaining_estimate

root = sys.argv[1]


def read(path, default=""):
    return read_root(root, path, default)




def sections():
    out, cur = [], None
    for line in read("simdata/storlib/config").splitlines():
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        m = re.fullmatch(r"\[(\w+)\]", line)
        if m:
            cur = {"_section": m.group(1)}
            out.append(cur)
        elif cur is not None and "=" in line:
            k, v = line.split("=", 1)
            cur[k] = v
    return out


def num(v, default=0):
    try:
        return int(v, 0)
    except (TypeError, ValueError):
        return default


def cut(text, width):
    m = re.match(r"[A-Za-z0-9]*", text[:width])
    return m.group(0)


def size_mb(s, b):
    if b == 0:
        return 0
    if s * b > 8001563222016:
        return s * b // 1000000
    return max(0, int(math.trunc(((s - 50020540416 / b) / (1000194048 / b) + 50) * 1000)))



def pci_slot(address):
    """The physical slot the PCI inventory keeps for a device: the listing's low byte, 255 as 0."""
    d = os.path.join(root, "simdata/localcli/hardware_pci_list.d")
    text = read(os.path.join(d, address.replace(":", "_") + ".txt")) if os.path.isdir(d) else ""
    m = re.search(r"Physical Slot: (\d+)", text)
    slot = int(m.group(1)) & 0xFF if m else 0
    return 0 if slot == 255 else slot


def paths():
    text = ""
    d = os.path.join(root, "simdata/localcli/storage_core_path_list.d")
    if os.path.isdir(d):
        for n in sorted(os.listdir(d)):
            text += read(os.path.join(d, n))
    text += read("simdata/localcli/storage_core_path_list.txt")
    out = {}
    for line in text.splitlines():
        m = re.match(r"^sas\.[0-9a-f]+-sas\.([0-9a-f]+)-(\S+)$", line)
        if m:
            out[m.group(1)] = m.group(2)
    return out


conf = sections()
ctls = [s for s in conf if s["_section"] == "controller"]
encls = [s for s in conf if s["_section"] == "enclosure"]
node = paths()
rows = []
for h, ctl in enumerate(ctls, 1):
    cid = ctl.get("id", "0")
    names = ctl.get("connectors", "").split(",")
    drives = []
    for e in [e for e in encls if e.get("controller") == cid]:
        ed = keyvals(read("simdata/devices/" + e.get("device", "")))
        # The enclosure's slots numbered from its host state's first_slot: drives move along.
        first = keyvals(read("simdata/state/sas/" + e.get("device", ""))).get("first_slot")
        shift = num(first) - num(e.get("first_slot")) if first is not None else 0
        eaddr = "%016x" % num(ed.get("sas_address"))
        have_node = eaddr in node and num(e.get("kind"), 2) == 2
        here = [d for d in conf if d["_section"] == "drive" and d.get("controller") == cid
                and d.get("enclosure") == e.get("id")]
        for d in sorted(here, key=lambda d: num(d.get("slot"))):
            dev = keyvals(read("simdata/devices/" + d.get("device", "")))
            dev.update(keyvals(read("simdata/state/drive/" + d.get("device", ""))))
            state = keyvals(read("simdata/state/sas/" + d.get("device", "")))
            if state.get("state") == "removed":
                continue
            if "temperature" in state:
                dev["temperature"] = state["temperature"]
            drives.append((e, ed if have_node else {}, d, dev, state, num(d.get("slot")) + shift))
    for i, (e, ed, d, dev, state, slot) in enumerate(drives, 1):
        ci = num(e.get("connector"))
        conn = names[ci] if ci < len(names) else ""
        addr = "%016x" % num(dev.get("sas_address"))
        os_name = "/vmfs/devices/disks/" + node[addr] if addr in node else ""
        sata = dev.get("interface") == "sata"
        ssd = dev.get("media") == "ssd"
        model = cut(dev.get("product", ""), 16)
        blocks = 0 if state.get("state") == "failed" else num(dev.get("blocks"))
        size = size_mb(blocks, num(dev.get("block_size", "512")))
        status = 4 if not model else 5 if size == 0 else 2
        member = 3 if num(d.get("spare")) else 2 if num(d.get("member")) else 4
        hours, wear, remain, wstat, thresh = UNKNOWN, UNKNOWN, UNKNOWN, 1, 0
        if os_name and dev.get("node") != "absent":  # the pass-through reads the node
            if sata:
                m = dev.get("max_operating_temp", "none")
                thresh = 0 if m == "none" else num(m)
            else:
                thresh = num(dev.get("reference_temperature"))
            lacks = rejected_pages(dev)
            if ssd:
                if sata:
                    hours = UNKNOWN if 1 in lacks else num(dev.get("power_on_hours"))
                else:
                    hours = UNKNOWN if 0x15 in lacks else num(dev.get("power_on_minutes")) // 60
                wear = num(dev.get("endurance_used"))
                wstat = 2 if wear <= 94 else 4 if wear <= 97 else 5 if wear <= 99 else 6
                if (7 if sata else 0x11) in lacks:  # endurance unread: wear unknown
                    wear, wstat, remain = UNKNOWN, 1, UNKNOWN
                    if hours == 65535:
                        hours = UNKNOWN
                elif wstat == 6:
                    status = 10
                if wear == UNKNOWN:  # no reading, no estimate
                    pass
                elif hours == 65535 or wear > 32767:
                    remain = remaining_estimate(hours, wear) if hours and wear else UNKNOWN
                    hours, wear = UNKNOWN, UNKNOWN
                elif hours and wear:
                    remain = remaining_estimate(hours, wear)
        cond = {2: 2, 4: 4, 5: 4, 10: 3}[status]
        place = 1
        m = re.search(r"Port (\d+)([IE])", conn + " Box")
        if m:
            place = 2 if m.group(2) == "I" else 3
        cols = {
            1: "INTEGER: %d" % h, 2: "INTEGER: %d" % i,
            3: 'STRING: "%s Box %d Bay %d"' % (conn, num(e.get("box", "1")), slot),
            4: 'STRING: "%s"' % model, 5: "INTEGER: %d" % status, 6: "INTEGER: %d" % cond,
            7: 'STRING: "%s"' % dev.get("revision", "")[:4], 8: "INTEGER: %d" % size,
            9: "Counter32: 0", 10: 'STRING: "%s"' % cut(dev.get("serial", ""), 32),
            11: "INTEGER: %d" % member, 12: "INTEGER: %d" % (5 if ssd else 1),
            13: ('STRING: "%s"' % os_name) if os_name else '""', 14: "INTEGER: %d" % place,
            15: "INTEGER: 2", 16: "INTEGER: %d" % (3 if sata else 2), 17: 'STRING: "%s"' % addr,
            18: "INTEGER: %d" % (3 if ssd else 2), 19: "INTEGER: %d" % wstat,
            20: "Counter32: %d" % hours, 21: "Gauge32: %d" % wear,
            22: None if remain is None else "Counter32: %d" % remain,
            23: "INTEGER: 1", 24: "INTEGER: 0", 25: "INTEGER: 0",
            26: "Gauge32: %d" % num(dev.get("temperature")), 27: "Gauge32: %d" % thresh,
        }
        for c, k in ((28, "product"), (29, "revision"), (30, "vendor"), (31, "unit_serial")):
            v = ed.get(k, "")
            cols[c] = ('STRING: "%s"' % v) if v else '""'
        rows.append((h, i, d.get("device"), cols, member, cond))

if len(sys.argv) > 2 and sys.argv[2] == "candidate":
    # A drive that is in no logical drive, not a spare, and ok: the one a test fails.
    for h, i, name, cols, member, cond in rows:
        if member == 4 and cond == 2:
            print(name)
            break
    sys.exit(0)

if len(sys.argv) > 2 and sys.argv[2] == "member":
    # A healthy member of a logical drive.
    for h, i, name, cols, member, cond in rows:
        if member == 2 and cond == 2:
            print(name)
            break
    sys.exit(0)

if len(sys.argv) > 3 and sys.argv[2] == "drive":
    for h, i, name, cols, _, _ in rows:
        if name == sys.argv[3]:
            print("\t".join([str(h), str(i)] + [cols[c] for c in (3, 4, 7, 10, 16, 17)]))
    sys.exit(0)

for h, ctl in enumerate(ctls, 1):
    pci = ctl.get("pci", "0000:00:00.0").lower()
    sub = (num(ctl.get("subsystem_device")) << 16) | num(ctl.get("subsystem_vendor"))
    T = ".1.3.6.1.4.1.61428.5.5.1.1.1"
    vals = {1: "INTEGER: %d" % h, 3: "INTEGER: %d" % (14 if sub == 0x022C1F6A else 2),
            4: "INTEGER: 2", 5: "INTEGER: 2", 7: 'STRING: "%s"' % ctl.get("serial", ""),
            8: 'STRING: "%s"' % ctl.get("firmware", ""), 9: 'STRING: "%s"' % ctl.get("bios", ""),
            10: 'STRING: "%s"' % pci}
    slot = pci_slot(pci)
    vals[2] = ('STRING: "Slot %d"' % slot) if slot else '""'
    overall = 2
    for rh, _, _, _, m, c in rows:
        if rh != h:
            continue
        if m == 4 or c == 3:
            overall = max(overall, c)
        elif m == 3:
            overall = 3 if c == 4 else max(overall, c)
    vals[6] = "INTEGER: %d" % overall
    for c in sorted(vals):
        print("%s.%d.%d = %s" % (T, c, h, vals[c]))
worst = max([2] + [c for _, _, _, _, _, c in rows])
print(".1.3.6.1.4.1.61428.5.1.1.0 = INTEGER: 1")
print(".1.3.6.1.4.1.61428.5.1.2.0 = INTEGER: 43")
print(".1.3.6.1.4.1.61428.5.1.3.0 = INTEGER: %d" % worst)
T = ".1.3.6.1.4.1.61428.5.5.2.1.1"
for c in range(1, 32):
    for h, i, name, cols, _, _ in rows:
        if cols[c] is not None:
            print("%s.%d.%d.%d = %s" % (T, c, h, i, cols[c]))
