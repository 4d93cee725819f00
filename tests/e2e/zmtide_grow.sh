# The IDE disk table when more disks appear after the first refresh: the host lists only its
# first local ATA disk at the agent's start, then all of them (through the host state). The
# disk array grows, every row comes out as the profile gives it and the agent (built with the
# sanitizers in the test build) runs on and ends cleanly.
# profiles: any
source "$(dirname "$0")/../lib/harness.sh"

h_mkroot
export ORU_SIM_SPEED=20
EXPECT="$H_SRC/tests/lib/ide_expect.py"
SCALARS=.1.3.6.1.4.1.61428.14.1
DISK=.1.3.6.1.4.1.61428.14.2.4.1

mapfile -t DISKS < <(python3 "$EXPECT" "$ORU_HOST_ROOT" disks)
[ "${#DISKS[@]}" -ge 1 ] || { echo "IDE growth: this host has no local ATA disk"; exit 0; }
# Every disk but the first is not listed at start.
for entry in "${DISKS[@]:1}"; do
  IFS='|' read -r n name loc bay <<< "$entry"
  h_host set drive "$name" listed=no || fail "cannot hide disk $name"
done

h_start_zarnsim
h_start tevid "$(h_bin tevid)"
h_wait_for 20 test -S "$ORU_HOST_ROOT/opt/orud/sockets/agentx/bmc" || fail "tevid did not listen"
: > "$ORU_HOST_ROOT/var/log/syslog.log"
h_start orud "$(h_bin orud)"
h_wait_for 30 h_syslog_has "---- orud done with initialize..." || fail "orud did not initialise"
h_wait_for 30 h_snmp snmpget $SCALARS.1.0 || fail "the IDE scalars do not answer"

walk() { { h_snmp snmpwalk $SCALARS; h_snmp snmpwalk .1.3.6.1.4.1.61428.14.2.3.1; h_snmp snmpwalk $DISK; } | grep -v "No Such" | sort; }
expected() { python3 "$EXPECT" "$ORU_HOST_ROOT" | sort; }
matches() { h_snmp snmpget $SCALARS.3.0 > /dev/null; [ "$(walk)" = "$(expected)" ]; }
rows() { h_snmp snmpwalk $DISK.1.2 | grep -c "^$DISK.1.2\."; }

[ "$(rows)" = 1 ] || fail "$(rows) disk rows at start, with one disk listed"
matches || { diff <(expected) <(walk) >&2; fail "walk differs with one disk"; }

for entry in "${DISKS[@]:1}"; do
  IFS='|' read -r n name loc bay <<< "$entry"
  h_host set drive "$name" listed=yes || fail "cannot list disk $name"
done
h_wait_for 60 matches || { diff <(expected) <(walk) >&2; fail "rows after more disks appeared"; }
[ "$(rows)" = "${#DISKS[@]}" ] || fail "$(rows) disk rows for ${#DISKS[@]} disks"
# A further refresh with every disk rewrites the grown array in place.
sleep 4
matches || { diff <(expected) <(walk) >&2; fail "rows after a further refresh"; }
echo "IDE growth: 1 then ${#DISKS[@]} disks"

h_stop orud
[ "$H_STATUS" = 0 ] || fail "orud ended with $H_STATUS"
