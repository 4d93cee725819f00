# Two SAS controllers, the first without drives: the second controller's drives appear under
# HBA index 2, the first one's PCI address and empty location come from its own records. A
# non-member drive that is removed sends one trap with status 6 and keeps its row; put back
# after its record was dropped, it comes back as a new drive with a trap of status 2, its device
# path and its pass-through values, also while a removed member's record is kept.
source "$(dirname "$0")/../lib/harness.sh"

PROFILE=$(mktemp -d /tmp/oru-profile.XXXXXX)
trap 'rc=$?; rm -rf "$PROFILE"; (exit $rc); h_cleanup' EXIT
mkdir -p "$PROFILE/simdata/storlib"
echo "$H_SRC/sim/hosts/default" > "$PROFILE/simdata/base"
# The default's controller becomes the second one; an empty one at 5c:00.0 comes first.
{
  printf '[controller]\nid=4\npci=0000:5c:00.0\nsubsystem_vendor=0x1f6a\nsubsystem_device=0x022c\n'
  printf 'serial=SKC4099999\nfirmware=5.220.02-3691\nbios=7.22.00.0\nconnectors=Port 1I\n\n'
  cat "$H_SRC/sim/hosts/default/simdata/storlib/config"
} > "$PROFILE/simdata/storlib/config"
h_mkroot "$PROFILE"
touch "$ORU_HOST_ROOT/vmfs/devices/zarnio-d0ccb0"
export ORU_SIM_SPEED=20
EXPECT="$H_SRC/tests/lib/sas_expect.py"
HBA=.1.3.6.1.4.1.61428.5.5.1.1
DRV=.1.3.6.1.4.1.61428.5.5.2.1
TRAP=.1.3.6.1.4.1.61428.0.5022
h_start_master
h_start orud "$(h_bin orud)"
h_wait_for 30 h_syslog_has "---- orud done with initialize..." || fail "orud did not initialise"

walk() { { h_snmp snmpwalk .1.3.6.1.4.1.61428.5.1; h_snmp snmpwalk $HBA; h_snmp snmpwalk $DRV; } | sort; }
expected() { python3 "$EXPECT" "$ORU_HOST_ROOT" | sort; }
[ "$(walk)" = "$(expected)" ] || { diff <(expected) <(walk) >&2; fail "walk differs from the profile"; }
[ "$(h_snmp snmpget -Oqv $HBA.1.10.1)" = '"0000:5c:00.0"' ] || fail "first controller's PCI address"
[ "$(h_snmp snmpget -Oqv $HBA.1.3.1)" = 14 ] || fail "first controller's model"
[ "$(h_snmp snmpwalk $DRV.1.1 | grep -c "INTEGER: 2$")" -gt 0 ] || fail "no drives under HBA 2"
h_snmp snmpwalk $DRV.1.1 | grep -q "INTEGER: 1$" && fail "a drive under the empty controller"

traps() { grep -c "4.1.0 = OID: $TRAP" "$H_TRAPS_LOG" 2>/dev/null || true; }
pass() { h_snmp snmpget .1.3.6.1.4.1.61428.5.1.3.0 > /dev/null; }
passes() { local i; for i in $(seq "$1"); do pass; sleep 0.3; done; }
drive=$(python3 "$EXPECT" "$ORU_HOST_ROOT" candidate)
[ -n "$drive" ] || fail "no drive to remove"
IFS=$'\t' read -r h d _ <<< "$(python3 "$EXPECT" "$ORU_HOST_ROOT" drive "$drive")"
last=$(h_snmp snmpwalk $DRV.1.2 | sed -n 's/.* INTEGER: //p' | sort -n | tail -1)
# Device path, wear, hours, endurance, estimate, temperature and threshold of a row.
values() { local c; for c in 13 19 20 21 22 26 27; do h_snmp snmpget -Oqv "$DRV.1.$c.$1"; done | tr '\n' ' '; }
was=$(values "$h.$d")
case $was in '"/vmfs/devices/disks/'*) ;; *) fail "the drive has no device path: $was" ;; esac
# A member of a logical drive removed first: its record stays with status 6.
member=$(python3 "$EXPECT" "$ORU_HOST_ROOT" member)
[ -n "$member" ] && h_host set sas "$member" state=removed
h_host set sas "$drive" state=removed
gone=1
[ -n "$member" ] && gone=2
one() { pass; [ "$(traps)" -ge $gone ]; }
h_wait_for 40 one || fail "no trap for the removed drive"
grep "4.1.0 = OID: $TRAP" "$H_TRAPS_LOG" | grep -q "$DRV.1.5.$h.$d = INTEGER: 6" || fail "trap status not 6"
# Two more check periods: the record of the missing non-member is dropped, the row stays.
passes 50
[ "$(traps)" = $gone ] || fail "$(traps) traps for $gone removals"
[ "$(h_snmp snmpget -Oqv $DRV.1.5.$h.$d)" = 6 ] || fail "the removed drive's row"
h_host set sas "$drive" state=online
two() { pass; [ "$(traps)" -ge $((gone + 1)) ]; }
h_wait_for 40 two || fail "no trap for the drive put back"
new=$(( last + 1 ))
grep "4.1.0 = OID: $TRAP" "$H_TRAPS_LOG" | tail -1 | grep -q "$DRV.1.5.$h.$new = INTEGER: 2" \
  || fail "the drive put back is not drive $new with status 2"
[ "$(h_snmp snmpget -Oqv $DRV.1.5.$h.$d)" = 6 ] || fail "the old row changed"
# Its device path and values come back with the next load.
back() { pass; [ "$(values "$h.$new")" = "$was" ]; }
# Each try makes eight requests: at most 100 tries.
h_wait_for 2 back || fail "the drive put back: $(values "$h.$new"), want $was"
h_stop orud
[ "$H_STATUS" = 0 ] || fail "orud ended with $H_STATUS"
echo "two controllers: ok"
