# The NIC group's physical adapter table and the standard interface, IPv4 address, route and
# IPv6 address tables through the whole chain (snmpwalk -> snmpd -> zarnsim -> tevid -> orud):
# every value read from the profile's NIC state and listings; the processor's master serves
# none of these standard objects itself; snmptable decodes the standard tables by name.
# profiles: any
source "$(dirname "$0")/../lib/harness.sh"

h_mkroot "${ORU_TEST_PROFILE:-default}"
h_start_zarnsim
h_start tevid "$(h_bin tevid)"
h_wait_for 10 test -S "$ORU_HOST_ROOT/opt/orud/sockets/agentx/bmc" || fail "tevid does not listen"
h_start orud "$(h_bin orud)"
h_wait_for 30 sh -c "[ -n \"\$(snmpget -m '' -v2c -c $H_COMMUNITY -Oqv -t 3 -r 1 127.0.0.1:$H_SNMP_PORT 1.3.6.1.2.1.2.1.0 2>/dev/null | grep -v No)\" ]" \
  || fail "ifNumber does not answer through the chain"
h_wait_for 60 h_orud_initialised || fail "orud did not finish its start-up"

WALK=$ORU_HOST_ROOT/simdata/tables.walk
: > "$WALK"
for base in 1.3.6.1.2.1.2 1.3.6.1.2.1.4 1.3.6.1.2.1.55 1.3.6.1.4.1.61428.18.2.3; do
  h_snmp snmpwalk -Oq -Ox -Ot "$base" >> "$WALK" || fail "walk of $base"
done

# Expected cells from the profile: NICs in listing order from the NIC state, VMkernel
# interfaces with the uplinks of their switches, routes and IPv6 addresses from the listings.
problems=$(python3 - "$ORU_HOST_ROOT" "$WALK" <<'PY'
import ipaddress, os, re, sys

root, walk = sys.argv[1], sys.argv[2]
lc = os.path.join(root, "simdata", "localcli")
state = os.path.join(root, "simdata", "state", "nic")

def rows(name):
    with open(os.path.join(lc, name)) as f:
        return [l.split() for l in f.read().splitlines()[2:] if l.strip()]

def blocks(name):
    out, cur = [], None
    with open(os.path.join(lc, name)) as f:
        for line in f:
            if line.strip() and not line[0].isspace():
                cur = {}
                out.append(cur)
            elif cur is not None and ":" in line:
                k, v = line.strip().split(":", 1)
                cur.setdefault(k.strip(), v.strip())
    return out

def vsort(n):
    return [int(t) if t.isdigit() else t for t in re.split(r"(\d+)", n)]

nics = []
for n in sorted((n for n in os.listdir(state)
                 if not n.endswith((".log", ".tmp")) and not n.startswith(".")), key=vsort):
    kv = {}
    with open(os.path.join(state, n)) as f:
        for line in f:
            if "=" in line:
                k, v = line.rstrip("\n").split("=", 1)
                kv[k] = v
    nics.append((n, kv))
index = {n: i + 1 for i, (n, _) in enumerate(nics)}

def hexs(b):
    return " ".join("%02X" % x for x in b)

def mac(text):
    return hexs(bytes(int(x, 16) for x in text.split(":")))

want = {".1.3.6.1.2.1.2.1.0": str(len(nics))}
for i, (n, kv) in enumerate(nics, 1):
    up = kv.get("link", "").lower() in ("up", "1")
    speed = int(kv.get("speed") or 0) if up else 0
    full = kv.get("duplex", "").lower() == "full"
    If = ".1.3.6.1.2.1.2.2.1.%d." + str(i)
    want[If % 1] = str(i)
    want[If % 3] = "6"
    want[If % 4] = kv.get("mtu", "0")
    want[If % 5] = str(4294967295 if speed >= 4295 else speed * 1000000)
    want[If % 6] = mac(kv["mac"])
    want[If % 7] = "1" if up else "2"
    want[If % 8] = "1" if up else "2"
    want[If % 9] = "0"
    P = ".1.3.6.1.4.1.61428.18.2.3.1.1.%d." + str(i)
    want[P % 1] = str(i)
    want[P % 2] = hexs(i.to_bytes(4, "little"))
    want[P % 3] = "255"
    want[P % 4] = mac(kv["mac"])
    want[P % 11] = ("3" if full else "2") if up else "1"
    for c in (12, 13, 14):
        want[P % c] = "2" if up else "1"
    want[P % 15] = "1"
    want[P % 33] = str(speed * 1000000 if speed < 4295 else 0)
    want[P % 35] = "-1"
    want[P % 36] = str(speed)
    want[P % 43] = hexs(kv["pci"].encode())
    # Every counter, cell by cell: the low 32 bits of the NIC management call's counters.
    c = lambda k: int(kv.get(k) or 0) & 0xFFFFFFFF
    rx_errors = (c("rx_length_errors") + c("rx_frame_errors") + c("rx_crc_errors")) & 0xFFFFFFFF
    for col, v in ((16, c("tx_packets")), (17, 0), (18, c("tx_aborted_errors")), (19, rx_errors),
                   (20, c("rx_length_errors")), (21, 0), (22, 0), (23, 0), (24, 0), (25, 0),
                   (26, 0), (27, c("tx_aborted_errors")), (28, 0), (29, c("rx_frame_errors")),
                   (30, c("rx_crc_errors")), (37, c("rx_bytes")), (38, c("tx_bytes"))):
        want[P % col] = str(v)
    for col, v in ((10, c("rx_bytes")), (11, c("rx_packets")), (12, c("rx_packets")),
                   (13, c("rx_dropped")), (14, rx_errors), (15, 0), (16, c("tx_bytes")),
                   (17, 0), (18, 0), (19, 0), (20, c("tx_aborted_errors")), (21, 0)):
        want[If % col] = str(v)

# VMkernel interface -> switch -> uplinks.
switch = {}
for b in blocks("network_ip_interface_list.txt"):
    vds = b.get("VDS Name", "N/A")
    switch[b.get("Name")] = vds if vds != "N/A" else b.get("Portset")
uplinks, mtu = {}, {}
for name in ("network_vswitch_standard_list.txt", "network_vswitch_dvs_vmware_list.txt"):
    for b in blocks(name):
        uplinks[b.get("Name")] = [u.strip() for u in b.get("Uplinks", "").split(",") if u.strip()]
        mtu[b.get("Name")] = b.get("MTU", "0")
vmk = {}
row = 0
for r in rows("network_ip_interface_ipv4_get.txt"):
    name, addr, mask, bcast = r[0], r[1], r[2], r[3]
    sw = switch.get(name)
    links = uplinks.get(sw, [])
    vmk[name] = (addr, index.get(links[0], 0) if links else 0)
    for u in links:
        row += 1
        A = ".1.3.6.1.2.1.4.20.1.%d." + str(row)
        want[A % 1] = addr
        want[A % 2] = str(index.get(u, 0))
        want[A % 3] = mask
        want[A % 4] = str(int(bcast.split(".")[-1]) & 1)
        want[A % 5] = mtu.get(sw, "0")
addrRows = row

for k, r in enumerate(rows("network_ip_route_ipv4_list.txt"), 1):
    dest = "0.0.0.0" if r[0] == "default" else r[0]
    hop, ifx = vmk.get(r[3], ("0.0.0.0", 0))
    R = ".1.3.6.1.2.1.4.21.1.%d." + str(k)
    for c, v in ((1, dest), (2, ifx), (3, -1), (4, -1), (5, -1), (6, -1), (7, hop), (8, 1),
                 (9, 1), (10, 0), (11, r[1]), (12, -1)):
        want[R % c] = str(v)
routeRows = k

v6 = rows("network_ip_interface_ipv6_address_list.txt")
for k, r in enumerate(v6, 1):
    V = ".1.3.6.1.2.1.55.1.8.1.%d." + str(k)
    want[V % 1] = hexs(ipaddress.IPv6Address(r[1]).packed)
    want[V % 2] = r[2]
    want[V % 3] = "2" if r[3] == "STATIC" else "3"
    want[V % 4] = "1"
    want[V % 5] = "1" if r[4] == "PREFERRED" else "5"

got, last = {}, None
with open(walk) as f:
    for line in f:
        line = line.rstrip("\n")
        if not line.startswith("."):  # a long hex string goes on over several lines
            if last is not None:
                got[last] = (got[last] + " " + line.strip().strip('"')).strip()
            continue
        last, _, value = line.partition(" ")
        got[last] = value.strip().strip('"').strip()

bad = []
for oid, v in want.items():
    if got.get(oid) != v:
        bad.append("%s: want %r, got %r" % (oid, v, got.get(oid)))
# Exactly the rows of the profile (a walk shows the standard tables of orud only).
def indexes(prefix, col):
    p = prefix + ".%d." % col
    return sorted(int(o[len(p):]) for o in got if o.startswith(p) and o[len(p):].isdigit())
for prefix, n in ((".1.3.6.1.2.1.2.2.1", len(nics)), (".1.3.6.1.4.1.61428.18.2.3.1.1", len(nics)),
                  (".1.3.6.1.2.1.4.20.1", addrRows), (".1.3.6.1.2.1.4.21.1", routeRows),
                  (".1.3.6.1.2.1.55.1.8.1", len(v6))):
    if indexes(prefix, 1) != list(range(1, n + 1)):
        bad.append("%s rows %s, want 1..%d" % (prefix, indexes(prefix, 1), n))
for oid in got:
    for prefix, last in ((".1.3.6.1.2.1.2.2.1.", 21), (".1.3.6.1.2.1.4.20.1.", 5),
                         (".1.3.6.1.2.1.4.21.1.", 12), (".1.3.6.1.2.1.55.1.8.1.", 5),
                         (".1.3.6.1.4.1.61428.18.2.3.1.1.", 43)):
        if oid.startswith(prefix) and not 1 <= int(oid[len(prefix):].split(".")[0]) <= last:
            bad.append("%s: column outside the table" % oid)
    if not oid.startswith((".1.3.6.1.2.1.2.1.0", ".1.3.6.1.2.1.2.2.1.", ".1.3.6.1.2.1.4.20.1.",
                           ".1.3.6.1.2.1.4.21.1.", ".1.3.6.1.2.1.55.1.8.1.",
                           ".1.3.6.1.4.1.61428.18.2.3.1.1.")):
        bad.append("%s: not served by the NIC group" % oid)
print("\n".join(bad))
sys.exit(1 if bad else 0)
PY
) || fail "tables do not show the profile:
$problems"

# The standard tools decode the standard tables by name (the standard modules of the tools).
oru_mib_env "$H_SRC"
table() {
  snmptable -m "$1" -v2c -c "$H_COMMUNITY" -t 3 -r 1 -Cf '|' -CH "127.0.0.1:$H_SNMP_PORT" "$1::$2"
}
n=$(h_snmp snmpget -Oqv 1.3.6.1.2.1.2.1.0)
out=$(table IF-MIB ifTable) || fail "snmptable ifTable: $out"
[ "$(printf '%s\n' "$out" | grep -c .)" = "$n" ] || fail "ifTable rows: $out"
first=$(ls "$ORU_HOST_ROOT/simdata/state/nic" | grep -Ev '\.(log|tmp)$' | sort -V | head -1)
mtu=$(sed -n 's/^mtu=//p' "$ORU_HOST_ROOT/simdata/state/nic/$first" | tail -1)
printf '%s\n' "$out" | head -1 | grep -q "^1|[^|]*|ethernetCsmacd|$mtu|" || fail "ifTable row 1: $out"
out=$(table RFC1213-MIB ipAddrTable) || fail "snmptable ipAddrTable: $out"
addr=$(awk 'NR == 3 { print $2 }' "$ORU_HOST_ROOT/simdata/localcli/network_ip_interface_ipv4_get.txt")
printf '%s\n' "$out" | grep -q "^$addr|" || fail "ipAddrTable lacks $addr: $out"
out=$(table RFC1213-MIB ipRouteTable) || fail "snmptable ipRouteTable: $out"
routes=$(($(wc -l < "$ORU_HOST_ROOT/simdata/localcli/network_ip_route_ipv4_list.txt") - 2))
[ "$(printf '%s\n' "$out" | grep -c .)" = "$routes" ] || fail "ipRouteTable rows: $out"

h_stop orud
[ "$H_STATUS" = 0 ] || fail "orud status $H_STATUS"
echo "NIC tables: ok"
