# The IDE group through the whole chain (zarnsim's master, tevid, orud): the scalars, the SATA
# controller and the ATA disk tables as the profile's PCI listing, device and path lists, device
# descriptions and SMBIOS drive inventory give them; a disk the profile starts unhealthy sends
# no trap with its new row. Through the host state: a disk whose
# S.M.A.R.T. answer says a threshold is exceeded (status 3, one trap: 14008 with the location
# for a located disk, 14004 with column 12 twice otherwise), the wear status of a solid-state
# disk at endurance 97, 99 and 100 and with its endurance page rejected (wear unknown, no
# estimate, no trap), a node that does not open with its path dead (status 4).
# profiles: any
source "$(dirname "$0")/../lib/harness.sh"

h_mkroot
# 300 s of the suite's clock (the refresh) are 15 real seconds; the status check's 60 s are 3.
export ORU_SIM_SPEED=20
ORUD=$(h_bin orud)
EXPECT="$H_SRC/tests/lib/ide_expect.py"
SCALARS=.1.3.6.1.4.1.61428.14.1
CTL=.1.3.6.1.4.1.61428.14.2.3.1
DISK=.1.3.6.1.4.1.61428.14.2.4.1
D=$DISK.1

h_start_zarnsim
h_start tevid "$(h_bin tevid)"
h_wait_for 20 test -S "$ORU_HOST_ROOT/opt/orud/sockets/agentx/bmc" || fail "tevid did not listen"
: > "$ORU_HOST_ROOT/var/log/syslog.log"
h_start orud "$ORUD"
h_wait_for 30 h_syslog_has "---- orud done with initialize..." || fail "orud did not initialise"
h_wait_for 30 h_snmp snmpget $SCALARS.1.0 || fail "the IDE scalars do not answer"

walk() { { h_snmp snmpwalk $SCALARS; h_snmp snmpwalk $CTL; h_snmp snmpwalk $DISK; } | grep -v "No Such" | sort; }
expected() { python3 "$EXPECT" "$ORU_HOST_ROOT" | sort; }
matches() { [ "$(walk)" = "$(expected)" ]; }
# Requests make main-loop passes, so the rotation reaches the IDE check.
poke() { h_snmp snmpget $SCALARS.3.0 > /dev/null; }
traps() { grep -c "4.1.0 = OID: .1.3.6.1.4.1.61428.0.$1" "$H_TRAPS_LOG" 2>/dev/null || true; }
all_traps() { echo $(($(traps 14004) + $(traps 14008))); }
settle() { for _ in $(seq 25); do poke; sleep 0.3; done; }
cell() { h_snmp snmpget -Oqv "$D.$1.1.$2"; }
# cell_is COLUMN DISK VALUE (a poke first, for the main loop).
cell_is() { poke; [ "$(cell "$1" "$2")" = "$3" ]; }
trap_count_is() { poke; [ "$(traps "$1")" = "$2" ]; }

matches || { diff <(expected) <(walk) >&2; fail "walk differs from the profile"; }
ndisks=$(python3 "$EXPECT" "$ORU_HOST_ROOT" disks | wc -l)
echo "IDE group: $ndisks disks"
# New rows send no trap, also for a disk the profile starts unhealthy (settle: a few checks).
settle
[ "$(all_traps)" = 0 ] || fail "a disk trap at start"

total=0
# A disk unhealthy from the start comes back to health first: status 2 and its first trap.
mapfile -t DISKS < <(python3 "$EXPECT" "$ORU_HOST_ROOT" disks)
for entry in "${DISKS[@]}"; do
  IFS='|' read -r n name loc bay <<< "$entry"
  [ -n "$name" ] && [ "$(cell 6 "$n")" = 3 ] || continue
  h_host set drive "$name" smart=ok || fail "cannot set the disk state"
  total=$((total + 1))
  h_wait_for 40 cell_is 6 "$n" 2 || fail "disk $n ($name): not back to status 2"
  h_wait_for 20 eval '[ "$(all_traps)" = "$total" ]' || fail "disk $n ($name): no trap for its recovery"
done
mapfile -t DISKS < <(python3 "$EXPECT" "$ORU_HOST_ROOT" disks)
for entry in "${DISKS[@]}"; do
  IFS='|' read -r n name loc bay <<< "$entry"
  [ -n "$name" ] || continue
  # A threshold exceeded: status and condition 3, one trap.
  if [ -n "$loc" ]; then trap=14008; else trap=14004; fi
  before=$(traps $trap)
  h_host set drive "$name" smart=failed || fail "cannot set the disk state"
  h_wait_for 40 cell_is 6 "$n" 3 \
    || fail "disk $n ($name): no status 3 after a failed S.M.A.R.T. answer"
  h_wait_for 20 trap_count_is "$trap" $((before + 1)) \
    || fail "disk $n ($name): no trap $trap"
  settle
  [ "$(cell 7 "$n")" = 3 ] || fail "disk $n: condition not 3"
  [ "$(h_snmp snmpget -Oqv $SCALARS.3.0)" = 3 ] || fail "group condition not 3"
  matches || { diff <(expected) <(walk) >&2; fail "rows with disk $n failed"; }
  total=$((total + 1))
  [ "$(all_traps)" = "$total" ] || fail "$(all_traps) disk traps after $total changes"
  line=$(grep "4.1.0 = OID: .1.3.6.1.4.1.61428.0.$trap" "$H_TRAPS_LOG" | tail -n 1)
  model=$(h_snmp snmpget -Ov $D.3.1.$n); fw=$(h_snmp snmpget -Ov $D.4.1.$n); serial=$(h_snmp snmpget -Ov $D.5.1.$n)
  want=".1.3.6.1.2.1.1.5.0 = STRING: \"$(h_uname nodename)\"	.1.3.6.1.4.1.61428.11.2.11.1.0 = INTEGER: 12	$D.1.1.$n = INTEGER: 1	$D.2.1.$n = INTEGER: $n	$D.3.1.$n = $model	$D.4.1.$n = $fw	$D.5.1.$n = $serial	$D.6.1.$n = INTEGER: 3	$D.11.1.$n = INTEGER: 4	$D.12.1.$n = INTEGER: $bay	"
  if [ -n "$loc" ]; then
    want="$want$D.27.1.$n = STRING: \"$loc\""
  else
    want="$want$D.12.1.$n = INTEGER: $bay"
  fi
  case $line in *"$want"*) ;; *) fail "trap $trap bindings: $line (want $want)" ;; esac
  # Back to health: status 2 and one more trap.
  h_host set drive "$name" smart=ok || fail "cannot set the disk state"
  total=$((total + 1))
  h_wait_for 40 trap_count_is "$trap" $((before + 2)) \
    || fail "disk $n: no trap for its recovery"
  matches || { diff <(expected) <(walk) >&2; fail "rows after disk $n recovered"; }
done

# The wear of a solid-state disk; its status stays.
ssd=$(h_snmp snmpwalk $D.18 | grep "INTEGER: 3$" | head -n 1 | sed 's/ = .*//; s/.*\.//')
if [ -n "$ssd" ]; then
  name=$(python3 "$EXPECT" "$ORU_HOST_ROOT" disks | awk -F'|' -v n="$ssd" '$1 == n { print $2 }')
  for pair in 97:4 99:5 100:6; do
    h_host set drive "$name" endurance_used=${pair%:*} || fail "cannot set the endurance"
    h_wait_for 40 cell_is 21 "$ssd" ${pair%:*} \
      || fail "endurance ${pair%:*} not read"
    [ "$(cell 19 "$ssd")" = "${pair#*:}" ] || fail "endurance ${pair%:*}: wear status $(cell 19 "$ssd"), not ${pair#*:}"
    [ "$(cell 6 "$ssd")" = 2 ] || fail "endurance ${pair%:*} changed the status"
    matches || { diff <(expected) <(walk) >&2; fail "rows at endurance ${pair%:*}"; }
  done
  [ "$(all_traps)" = "$total" ] || fail "a trap for wear alone"
  # The drive rejects the endurance page (CHECK CONDITION): wear unknown (wear status 1,
  # endurance unknown), no remaining-hours estimate, no status change, no trap.
  h_host set drive "$name" rejected_pages=7 || fail "cannot reject the page"
  h_wait_for 40 cell_is 21 "$ssd" 4294967295 || fail "the rejected page still gives $(cell 21 "$ssd")"
  [ "$(cell 19 "$ssd") $(cell 22 "$ssd") $(cell 6 "$ssd")" = "1 4294967295 2" ] \
    || fail "rejected endurance page: wear status, estimate, status $(cell 19 "$ssd") $(cell 22 "$ssd") $(cell 6 "$ssd")"
  matches || { diff <(expected) <(walk) >&2; fail "rows with the endurance page rejected"; }
  settle
  [ "$(all_traps)" = "$total" ] || fail "a trap for a rejected endurance page"
fi

# A node that does not open, its path dead: status 4 from the path state.
IFS='|' read -r n name loc bay <<< "$(python3 "$EXPECT" "$ORU_HOST_ROOT" disks | head -n 1)"
if [ -n "$name" ]; then
  h_host set drive "$name" node=absent path_state=dead || fail "cannot set the disk state"
  h_wait_for 40 cell_is 6 "$n" 4 \
    || fail "disk $n: no status 4 with its node gone and its path dead"
  [ "$(cell 9 "$n")" = 1 ] || fail "disk $n: S.M.A.R.T. health column not 1"
  matches || { diff <(expected) <(walk) >&2; fail "rows with disk $n dead"; }
fi

h_stop orud
[ "$H_STATUS" = 0 ] || fail "orud ended with $H_STATUS"
echo "IDE group: ok"
