# SAS drives through the whole chain with the host state: an enclosure whose slots are numbered
# from 4 lists every drive (the slot map is read as far as the record holds it), and a
# solid-state drive that rejects its endurance page (CHECK CONDITION), SAS and SATA alike,
# shows its wear as unknown (wear status 1, endurance 4294967295) with no remaining-hours
# estimate, keeps its status and sends no trap 5022; a drive node that does not open is not read.
# profiles: any
source "$(dirname "$0")/../lib/harness.sh"

h_mkroot
# 120 s of the suite's clock (the check period and the caches) are 6 real seconds.
export ORU_SIM_SPEED=20
EXPECT="$H_SRC/tests/lib/sas_expect.py"
CONF=$ORU_HOST_ROOT/simdata/storlib/config
DRV=.1.3.6.1.4.1.61428.5.5.2.1
TRAP=.1.3.6.1.4.1.61428.0.5022
[ -f "$CONF" ] || { echo "SAS drives: the profile has no SAS controller"; exit 0; }

# Every enclosure numbers its slots from 4 before the agent starts.
for encl in $(awk -F= '/^\[/ { s = $0 } s == "[enclosure]" && $1 == "device" { print $2 }' "$CONF"); do
  h_host set sas "$encl" first_slot=4 || fail "cannot renumber $encl"
done

h_start_zarnsim
h_start tevid "$(h_bin tevid)"
h_wait_for 20 test -S "$ORU_HOST_ROOT/opt/orud/sockets/agentx/bmc" || fail "tevid did not listen"
h_start orud "$(h_bin orud)"
h_wait_for 30 h_syslog_has "---- orud done with initialize..." || fail "orud did not initialise"
h_wait_for 30 h_snmp snmpget .1.3.6.1.4.1.61428.5.1.1.0 || fail "the SCSI scalars do not answer"

walk() { { h_snmp snmpwalk .1.3.6.1.4.1.61428.5.1; h_snmp snmpwalk .1.3.6.1.4.1.61428.5.5.1.1; h_snmp snmpwalk $DRV; } | grep -v "No Such" | sort; }
expected() { python3 "$EXPECT" "$ORU_HOST_ROOT" | sort; }
matches() { [ "$(walk)" = "$(expected)" ]; }
traps() { grep -c "4.1.0 = OID: $TRAP" "$H_TRAPS_LOG" 2>/dev/null || true; }
pass() { h_snmp snmpget .1.3.6.1.4.1.61428.5.1.3.0 > /dev/null; }

matches || { diff <(expected) <(walk) >&2; fail "slots from 4: walk differs from the profile"; }
drives=$(awk -F= '/^\[/ { s = $0 } s == "[drive]" && $1 == "device" { print $2 }' "$CONF")
shown=$(h_snmp snmpwalk $DRV.1.2 | grep -c "INTEGER")
[ "$shown" = "$(for d in $drives; do [ "$(sed -n 's/^state=//p' "$ORU_HOST_ROOT/simdata/state/sas/$d" 2>/dev/null)" = removed ] || echo "$d"; done | wc -l)" ] \
  || fail "slots from 4: $shown drives listed"
for _ in $(seq 10); do pass; sleep 0.3; done
before=$(traps)

# Solid-state drives with a device node reject the endurance page: SAS page 11h, ATA page 7.
n=0 absent=
for d in $drives; do
  desc=$ORU_HOST_ROOT/simdata/devices/$d
  grep -qx "media=ssd" "$desc" || continue
  if grep -qx "interface=sata" "$desc"; then page=7; else page=11; fi
  h_host set drive "$d" rejected_pages=$page || fail "cannot reject the page of $d"
  n=$((n + 1))
done
[ "$n" -gt 0 ] || { echo "SAS drives: no solid-state drive"; exit 0; }
again() { pass; matches; }
# Each try makes a few walks: at most 100 tries.
h_wait_for 2 again || { diff <(expected) <(walk) >&2; fail "rejected endurance pages: rows"; }
h_snmp snmpwalk $DRV.1.21 | grep -q "Gauge32: 4294967295" || fail "no unknown endurance"
for _ in $(seq 25); do pass; sleep 0.3; done
[ "$(traps)" = "$before" ] || fail "$(( $(traps) - before )) traps 5022 for rejected endurance pages"

# A drive's node that does not open (node=absent) is not read: no threshold.
for d in $drives; do
  read -r h i _ <<< "$(python3 "$EXPECT" "$ORU_HOST_ROOT" drive "$d")"
  [ -n "$i" ] && [ "$(h_snmp snmpget -Oqv $DRV.1.27.$h.$i)" != 0 ] || continue
  h_host set drive "$d" node=absent || fail "cannot take the node of $d"
  h_wait_for 2 again || { diff <(expected) <(walk) >&2; fail "$d without its node: rows"; }
  [ "$(h_snmp snmpget -Oqv $DRV.1.27.$h.$i)" = 0 ] || fail "$d read without its node"
  absent=$d
  break
done

[ -n "$absent" ] || fail "no drive with a node and a threshold"
h_stop orud
[ "$H_STATUS" = 0 ] || fail "orud ended with $H_STATUS"
echo "SAS drives: ok"
