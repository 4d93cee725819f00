# Hostile input: names carrying ";", "$( )", quotes and backticks in every listing that a
# command line or a path is built from (worlds of ps, modules, adapters, device paths, PCI
# names, NIC and NVMe state), and a PCI block whose values are missing; links planted at every
# path a root daemon writes (under /tmp, the markers, the Entity-MIB file and its directory).
# Nothing is ever run from a name, no link is followed, the agents keep answering; the agent
# socket directory is mode 0700 and no community string appears in a log. The harness fails
# the test on any sanitizer report.
# profiles: any
source "$(dirname "$0")/../lib/harness.sh"

h_mkroot
export ORU_SIM_SPEED=20
ROOT=$ORU_HOST_ROOT
P=$ROOT/simdata
L=$P/localcli
RAN=$P/pwned.log
HOST_TRAPS=$P/logs/host-traps.log

# The canary: a host command that records every run. A name taken as shell text runs it.
cat > "$ROOT/bin/pwned" <<'SH'
#!/bin/sh
echo "ran: $0 $*" >> "$ORU_HOST_ROOT/simdata/pwned.log"
SH
chmod +x "$ROOT/bin/pwned"
NAMES=('x;pwned;' 'x$(pwned)' 'x`pwned`' "x'\$(pwned)'" 'x"$(pwned)"' 'x|pwned' 'x&&pwned' '-m;pwned')

# Worlds of the three ps listings, with and without a command.
for f in ps.txt ps-worlds.txt ps-C.txt; do
  wid=90000
  for n in "${NAMES[@]}"; do
    wid=$((wid + 1))
    if [ "$f" = ps.txt ]; then
      printf '%-9s %-9s %-32s %s\n' "$wid" "$wid" "$n" "/bin/$n --opt=\"\$(pwned)\" \`pwned\`" >> "$P/$f"
    else
      printf '%-9s %-9s %s\n' "$wid" "$wid" "$n" >> "$P/$f"
    fi
  done
  printf '90100\n90101     90101\n' >> "$P/$f"   # rows whose values are missing
done
# Modules, listed and with a "get" answer of their own.
for n in "${NAMES[@]}"; do
  printf '%-36s  %9s  %10s\n' "$n" true true >> "$L/system_module_list.txt"
  case $n in */*) continue ;; esac
  printf '   Module: %s\n   Module File: /usr/lib/vmware/vmkmod/%s\n   Version: 1.0 $(pwned)\n' "$n" "$n" \
    > "$L/system_module_get.d/$n.txt"
done
# Adapters and device paths.
for n in "${NAMES[@]}"; do
  printf '%-8s  %-9s  %-10s  %-36s  %-19s  %s\n' "vmhba$n" "drv$n" link-n/a "sas.$n" "" "(0000:99:00.0) $n" \
    >> "$L/storage_core_adapter_list.txt"
done
first=$(ls "$L/storage_core_path_list.d" | head -1)
i=0
for n in "${NAMES[@]}"; do
  i=$((i + 1))
  # awk, not sed: the names carry every delimiter a sed expression could use.
  awk -v n="$n" -v i="$i" '
    /^   Device: / { print "   Device: naa." n; next }
    /^   Adapter: / { print "   Adapter: vmhba" n; next }
    /^   Runtime Name: / { print "   Runtime Name: vmhba1:C0:T9" i ":L0"; next }
    { print }' "$L/storage_core_path_list.d/$first" > "$L/storage_core_path_list.d/zz_hostile_$i.txt"
done
# PCI: a block with hostile names, one whose "Device Name" and other lines carry no value.
pci=$(ls "$L/hardware_pci_list.d" | head -2 | tail -1)
sed -e 's|^\(   Device Name: \).*|\1$(pwned) `pwned` "x;pwned"|' -e 's|^\(   Module Name: \).*|\1x;pwned|' \
    -e 's|^\(   VMkernel Name: \).*|\1vmnic$(pwned)|' -e 's|0000:\([0-9a-f]*\):|0000:fe:|' \
    "$L/hardware_pci_list.d/$pci" > "$L/hardware_pci_list.d/zzzz_fe.txt"
sed -e 's|^\(   [A-Za-z ]*Name:\).*|\1|' -e 's|^\(   Slot Description:\).*|\1|' -e 's|0000:\([0-9a-f]*\):|0000:fd:|' \
    "$L/hardware_pci_list.d/$pci" > "$L/hardware_pci_list.d/zzzz_fd.txt"
printf '0000:fc:00.0\n   Address:\n   Device Name:\n   Vendor ID:\n   Module Name:\n' > "$L/hardware_pci_list.d/zzzz_fc.txt"
# Run-time state: a NIC and an NVMe adapter with hostile values.
nic=$(ls "$P/state/nic" | head -1)
h_host set nic "$nic" 'description=$(pwned) `pwned` x;pwned' 'driver=x;pwned' || fail "host set nic"
nvme=$(ls "$P/state/nvme" 2>/dev/null | head -1)
[ -z "$nvme" ] || h_host set nvme "$nvme" 'model=$(pwned);`pwned`' 'serial=x"$(pwned)"' || fail "host set nvme"

# Links at every path a root daemon writes, all to one victim file, and one to a file that does
# not exist yet; trace flags on (root's files), so every trace path runs too.
VICTIM=$P/victim
echo untouched > "$VICTIM"
chmod 0640 "$VICTIM"
mkdir -p "$ROOT/tmp" "$ROOT/opt/orud/tmp" "$ROOT/etc/config"
LINKS=(tmp/kelnboot.marker tmp/keln.debug opt/orud/tmp/tevirevrunning.text opt/orud/tmp/ipv4.txt
       opt/orud/tmp/oruesxclirestart.text opt/orud/tmp/teviesxclirestart.text)
for l in "${LINKS[@]}"; do ln -sfn "$VICTIM" "$ROOT/$l"; done
mkdir -p "$P/elsewhere"
ln -sfn "$P/elsewhere" "$ROOT/etc/config/ent_mib"
ln -sfn "$P/nothing-here" "$ROOT/tmp/orud.debug"
for f in oruAll orud entity zmtnic zmtide zmtsas zmtfca zmtseusb zmtsepci pciedisk iscsi zmthost \
         zmthoswver keln tevid mpch agentx; do
  touch "$ROOT/tmp/$f.text"
done

h_start_zarnsim
h_zarnsim_ctl set-var ZMHVM6 u8:1 >/dev/null || fail "reverse mode on"
h_zarnsim_ctl set-var ZMHVM8 u32:60 >/dev/null || fail "test-trap interval"
HP=$(h_free_port)
export ORU_SIM_HOST_TRAP_PORT=$HP
pid=$(oru_start_host_trapd "$ROOT" "$HP") || fail "host snmptrapd"
H_PIDS+=("$pid")
# The running marker is a planted link: tevid_rev cannot set it, and runs all the same.
h_start tevid_rev "$(h_bin tevid_rev)"
h_start tevid "$(h_bin tevid)"
h_wait_for 10 test -S "$ROOT/opt/orud/sockets/agentx/bmc" || fail "tevid does not listen"
h_start orud "$(h_bin orud)"
h_start kelnd "$(h_bin kelnd)"

answers() { h_snmp snmpget .1.3.6.1.4.1.61428.11.1.1.0 2>/dev/null | grep -q 'INTEGER: 1$'; }
h_wait_for 60 answers || fail "orud does not answer"
h_wait_for 60 h_orud_initialised || fail "orud did not finish its start-up"
# Every table of the agent, twice (loads with every listing above).
for _ in 1 2; do
  out=$(h_snmp snmpwalk .1.3.6.1.4.1.61428 2>&1) || fail "walk of the enterprise failed: $(tail -2 <<<"$out")"
  grep -qiE "genErr|Error in packet|Timeout" <<<"$out" && fail "walk error: $(grep -iE 'genErr|Error|Timeout' <<<"$out" | head -2)"
  out=$(h_snmp snmpwalk .1.3.6.1.2.1 2>&1) || fail "walk of mib-2 failed: $(tail -2 <<<"$out")"
  grep -qiE "genErr|Error in packet|Timeout" <<<"$out" && fail "mib-2 walk error"
done
# kelnd's start-up records run the module "get" of every listed module.
h_wait_for 60 eval 'ORU_SIM_BUILD=$H_BUILD "$H_SRC/oru-sim" keln --root "$ROOT" | grep -q "code 7 \"Software\": Flags=0x0002"' \
  || fail "kelnd did not log its start-up records"
# The settings commands' restart markers (links): the command fails to write and says so.
"$(h_bin oru_esxcli)" -e 30 S >/dev/null 2>&1 || true
# The test trap goes through tevid_rev (whose socket child binds over the planted marker).
sleep 4

[ -e "$RAN" ] && fail "a name was run: $(cat "$RAN")"
[ "$(cat "$VICTIM")" = untouched ] || fail "the victim was written through a link: $(cat "$VICTIM")"
[ "$(stat -c %a "$VICTIM")" = 640 ] || fail "the victim's mode changed"
[ -e "$P/nothing-here" ] && fail "a file was created through a dangling link"
[ -z "$(ls -A "$P/elsewhere")" ] || fail "the Entity-MIB file was written through its directory's link"
# Each path is the planted link still, gone, or a file of its own (a trace file started anew).
for l in "${LINKS[@]}" etc/config/ent_mib; do
  [ -L "$ROOT/$l" ] || [ ! -e "$ROOT/$l" ] || ! [ "$ROOT/$l" -ef "$VICTIM" ] || fail "$l leads to the victim"
done
for p in tevid orud kelnd; do h_ours "$(h_pid "$p")" || fail "$p ended"; done

# The agent socket directory belongs to root alone.
[ "$(stat -c %a "$ROOT/opt/orud/sockets/agentx")" = 700 ] || fail "socket directory mode $(stat -c %a "$ROOT/opt/orud/sockets/agentx")"

# No community (the processor's, the host traps', the Entity-MIB file's) in any log of the
# suite's programs, traces included.
for c in "$H_COMMUNITY" gazebo; do
  for f in "$ROOT/var/log/syslog.log" "$P"/logs/{orud,tevid,tevid_rev,kelnd}.log "$ROOT"/tmp/*.debug; do
    [ -f "$f" ] || continue
    grep -qw -- "$c" "$f" && fail "community \"$c\" in $f: $(grep -w -- "$c" "$f" | head -2)"
  done
done
echo "hostile input: ok"
