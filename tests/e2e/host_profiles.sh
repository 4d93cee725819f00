# Host profiles: outputs served as the profile holds them, overlays that take away (a PCI block,
# the df command), a ready SMBIOS image used as it is, bases given as paths and chained, the
# uname line split into its fields, and what the layout refuses.
# profiles: any
source "$(dirname "$0")/../lib/harness.sh"

BASE=$(oru_profile_dir "$H_SRC" "$H_PROFILE")
WORK=$(mktemp -d /tmp/oru.XXXXXX) || fail "mktemp"
trap 'rc=$?; rm -rf "$WORK"; (exit $rc); h_cleanup' EXIT
SMBIOSC=$(h_bin smbiosc) || fail "no smbiosc"
pci_blocks() { "$ORU_HOST_ROOT/sbin/localcli" hardware pci list | grep -c '^   Address: '; }

# The uname -a line split into its fields; the version keeps its own blanks.
while IFS='|' read -r line sys node rel ver mach proc plat os; do
  got=$(oru_uname_fields "$line" | tr '\n' '|')
  want="sysname=$sys|nodename=$node|release=$rel|version=$ver|machine=$mach|processor=$proc|platform=$plat|os=$os|"
  [ "$got" = "$want" ] || fail "uname fields of '$line': $got"
done <<'CASES'
VMkernel esx1 7.0.3 #1 SMP Release build-21930508 Jun 15 2023 05:48:49 x86_64 x86_64 x86_64 ESXi|VMkernel|esx1|7.0.3|#1 SMP Release build-21930508 Jun 15 2023 05:48:49|x86_64|x86_64|x86_64|ESXi
VMkernel e2 7.0.2 #1 SMP Release build-17867351 Apr  6 2021 14:56:09 x86_64 x86_64 x86_64 ESXi|VMkernel|e2|7.0.2|#1 SMP Release build-17867351 Apr  6 2021 14:56:09|x86_64|x86_64|x86_64|ESXi
Linux b 6.1.0-18-amd64 #1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01) x86_64 GNU/Linux|Linux|b|6.1.0-18-amd64|#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)|x86_64|||GNU/Linux
VMkernel e3 8.0.1 #1 SMP Release build-1 May 1 2023 aarch64|VMkernel|e3|8.0.1|#1 SMP Release build-1 May 1 2023|aarch64|||
CASES

# 1. The profile as it stands: its df and uname -a byte for byte, its PCI listing whole.
h_mkroot
cmp -s <("$ORU_HOST_ROOT/bin/df") "$BASE/simdata/df.txt" || fail "df is not the profile's output"
cmp -s <("$ORU_HOST_ROOT/bin/uname" -a) "$BASE/simdata/uname.txt" || fail "uname -a is not the profile's line"
[ "$("$ORU_HOST_ROOT/bin/uname" -n)" = "$(h_uname nodename)" ] || fail "uname -n"
[ "$("$ORU_HOST_ROOT/bin/uname" -sr)" = "$(h_uname sysname) $(h_uname release)" ] || fail "uname -sr"
all=$(pci_blocks)
[ "$all" = "$(ls "$BASE/simdata/localcli/hardware_pci_list.d" | grep -c '\.txt$')" ] || fail "PCI listing: $all blocks"
# Host commands see the profile and the fixed tools only: a command of this machine that the
# profile lacks is not found, one it has is the profile's own.
for c in ps stat ls; do
  p=$(env -i ORU_HOST_ROOT="$ORU_HOST_ROOT" PATH="$ORU_HOST_ROOT/bin:$ORU_HOST_ROOT/sbin:$ORU_HOST_ROOT/simdata/tools" \
    sh -c "command -v $c") || continue
  case $p in
    "$ORU_HOST_ROOT"/bin/*|"$ORU_HOST_ROOT"/sbin/*) ;;
    *) fail "build machine command $p under the root" ;;
  esac
done
rm -rf "$ORU_HOST_ROOT"

# 2. An overlay (outside the tree, its base given as a path) that takes away one PCI block and
# the df command, and brings a ready SMBIOS image of another machine.
O1=$WORK/fewer
mkdir -p "$O1/simdata" "$O1/vmfs/devices/char/mem"
echo "$BASE" > "$O1/simdata/base"
gone=$(ls "$BASE/simdata/localcli/hardware_pci_list.d" | grep '\.txt$' | grep -v '^0000_01_00\.0' | tail -n 1)
cat > "$O1/simdata/remove" <<REMOVE
# one PCI function fewer, and a host without df
simdata/localcli/hardware_pci_list.d/$gone
bin/df
REMOVE
sed -e 's/release_date = ".*"/release_date = "02\/29\/2028"/' \
    -e 's/^\(    uuid = \).*/\1 0a1b2c3d-4e5f-4607-8899-aabbccddeeff/' \
    "$BASE/simdata/smbios.txt" > "$WORK/other-smbios.txt"
"$SMBIOSC" "$WORK/other-smbios.txt" "$O1/vmfs/devices/char/mem/smbios" || fail "smbiosc"
# 3. A second overlay on the first, by a relative path: bases chain.
O2=$WORK/chained
mkdir -p "$O2/simdata"
echo "../fewer" > "$O2/simdata/base"
echo "VMkernel chained-host 7.0.3 #1 SMP Release build-1 Jan  1 2024 00:00:00 x86_64 x86_64 x86_64 ESXi" > "$O2/simdata/uname.txt"

h_mkroot "$O2"
[ "$(pci_blocks)" = $(( all - 1 )) ] || fail "overlay: $(pci_blocks) PCI blocks, want $(( all - 1 ))"
"$ORU_HOST_ROOT/sbin/localcli" hardware pci list | grep -q "^${gone%.txt}" && fail "removed block still listed"
cmp -s "$O1/vmfs/devices/char/mem/smbios" "$ORU_HOST_ROOT/vmfs/devices/char/mem/smbios" \
  || fail "the ready SMBIOS image was not used as it is"
[ -e "$ORU_HOST_ROOT/simdata/smbios.txt" ] && fail "the base's SMBIOS description leaked into the overlay"
read -r date uuid < <(python3 - "$ORU_HOST_ROOT/vmfs/devices/char/mem/smbios" <<'PY'
import sys, uuid
b = open(sys.argv[1], "rb").read()
at, found = 31, {}
while at + 4 <= len(b) and b[at] != 127:
    t, n = b[at], b[at + 1]
    strings = b[at + n:b.index(b"\0\0", at + n)].split(b"\0")
    if t == 0: found["date"] = strings[b[at + 8] - 1].decode()
    if t == 1: found["uuid"] = str(uuid.UUID(bytes_le=b[at + 8:at + 24]))
    at = b.index(b"\0\0", at + n) + 2
print(found.get("date"), found.get("uuid"))
PY
)
[ "$date $uuid" = "02/29/2028 0a1b2c3d-4e5f-4607-8899-aabbccddeeff" ] || fail "SMBIOS image: $date $uuid"
[ "$("$ORU_HOST_ROOT/bin/uname" -n)" = chained-host ] || fail "chained overlay's uname: $("$ORU_HOST_ROOT/bin/uname" -n)"
[ -e "$ORU_HOST_ROOT/bin/df" ] && fail "df not removed"

# A host without df: the file-system table is empty and the system log says why.
touch "$ORU_HOST_ROOT/vmfs/devices/zarnio-d0ccb0"
h_start_master
h_start orud "$(h_bin orud)"
h_wait_for 20 h_syslog_has "---- orud done with initialize..." || fail "orud did not initialise"
answers() { h_snmp snmpget .1.3.6.1.4.1.61428.11.1.1.0 | grep -q INTEGER; }
h_wait_for 10 answers || fail "the host group does not answer"
walk=$(h_snmp snmpwalk .1.3.6.1.4.1.61428.11.2.4) || fail "walk"
[ "$(printf '%s\n' "$walk" | cut -d' ' -f1)" = .1.3.6.1.4.1.61428.11.2.4.2.0 ] || fail "file-system table not empty: $walk"
h_wait_for 5 h_syslog_has 'filesys_table: "df" not found on this host: no file systems' || fail "no log line for the missing df"
descr=$(h_snmp snmpget -Oqv .1.3.6.1.4.1.61428.11.2.2.13.0)
[ "$descr" = "\"$(cat "$O2/simdata/uname.txt")
\"" ] || fail "sysDescr is not the chained overlay's line: $descr"
h_stop orud
rm -rf "$ORU_HOST_ROOT"

# 4. What the layout refuses: a loop of bases, a missing base, removals that leave the root.
mkdir -p "$WORK/loop/simdata" "$WORK/nobase/simdata" "$WORK/escape/simdata"
echo ../loop > "$WORK/loop/simdata/base"
echo no-such-profile > "$WORK/nobase/simdata/base"
echo "$BASE" > "$WORK/escape/simdata/base"
echo "../../etc" > "$WORK/escape/simdata/remove"
for bad in loop nobase escape; do
  r=$(mktemp -d /tmp/oru.XXXXXX)
  if oru_layout_root "$H_SRC" "$WORK/$bad" "$r" 2>/dev/null; then rm -rf "$r"; fail "layout of $bad succeeded"; fi
  rm -rf "$r"
done
echo "host profiles: ok"
