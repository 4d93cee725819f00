# The launcher: up, walk, traps, status, down on the test's host profile, through the whole
# chain snmpwalk -> snmpd -> zarnsim -> tevid -> orud; the processor's master keeps no packet
# dump unless asked; up on an unsupported host reports the refusal and leaves nothing running.
# profiles: any
source "$(dirname "$0")/../lib/harness.sh"

ORU_HOST_ROOT=$(mktemp -d /tmp/oru.XXXXXX) || fail "mktemp"
export ORU_HOST_ROOT
export ORU_SIM_BUILD=$H_BUILD ORU_SIM_NO_BUILD=1 ORU_SIM_STATE=$ORU_HOST_ROOT.state
trap 'rc=$?; rm -rf "$ORU_SIM_STATE" "$ORU_SIM_STATE.up"; (exit $rc); h_cleanup' EXIT
sim() { "$H_SRC/oru-sim" "$@"; }

PROFILE_DIR=$(oru_profile_dir "$H_SRC" "$H_PROFILE")
conf() { sed -n "s/^$1=//p" "$PROFILE_DIR/simdata/host.conf"; }
sim up --profile "$H_PROFILE" --root "$ORU_HOST_ROOT" > "$ORU_SIM_STATE.up" 2>&1 || { cat "$ORU_SIM_STATE.up" >&2; fail "up"; }
grep -q "snmpwalk -v2c -c public 127.0.0.1:[0-9]* 1.3.6.1.4.1.61428.11" "$ORU_SIM_STATE.up" \
  || fail "up does not say where to point snmpwalk"

status=$(sim status)
for want in "root: $ORU_HOST_ROOT" "community: public" "zarnsim: running" "tevid: running" "orud: running"; do
  printf '%s\n' "$status" | grep -qF "$want" || fail "status lacks '$want': $status"
done
port=$(printf '%s\n' "$status" | sed -n 's/^snmp: 127.0.0.1://p')

walk=$(sim walk 1.3.6.1.4.1.61428.11)
product=$(conf product)
printf '%s\n' "$walk" | grep -qxF "ZMT-HOST-MIB::zmtHostOsName.0 = STRING: $product" || fail "walk: host scalars"
fs0=$(sed -n 2p "$ORU_HOST_ROOT/simdata/df.txt" | awk '{ print $1 " on " $6 }')
printf '%s\n' "$walk" | grep -qxF "ZMT-HOST-MIB::zmtHoFileSysDesc.0 = STRING: $fs0" || fail "walk: file systems"
plain=$(snmpwalk -v2c -c public -On -m "" "127.0.0.1:$port" 1.3.6.1.4.1.61428.11.2.2.1) || fail "plain snmpwalk"
[ "$plain" = ".1.3.6.1.4.1.61428.11.2.2.1.0 = STRING: \"$product\"" ] || fail "plain walk: $plain"
# No packet dump: the master's log does not grow with the requests.
size=$(stat -c %s "$ORU_HOST_ROOT/simdata/logs/snmpd-debug.log")
for _ in 1 2 3 4 5; do sim walk 1.3.6.1.4.1.61428.11.2.2 >/dev/null; done
[ "$(stat -c %s "$ORU_HOST_ROOT/simdata/logs/snmpd-debug.log")" = "$size" ] || fail "the master's log grows per request"
h_wait_for 10 sh -c "'$H_SRC/oru-sim' traps | grep -q 'OID: SNMPv2-MIB::coldStart.*OID: ZMT-HOST-MIB::zmtHostOsKind.0.25'" \
  || fail "traps: no coldStart from the agent"

sim down --root "$ORU_HOST_ROOT" >/dev/null || fail "down"
[ -e "$ORU_HOST_ROOT" ] && fail "root left behind"
left=$(oru_root_pids "$ORU_HOST_ROOT")
[ -z "$left" ] || fail "processes left behind: $left"

# An unsupported server: up says the suite refused it, and nothing of it runs.
ORU_HOST_ROOT=$(mktemp -d /tmp/oru.XXXXXX) || fail "mktemp"
rmdir "$ORU_HOST_ROOT"
if sim up --profile unsupported --root "$ORU_HOST_ROOT" > "$ORU_SIM_STATE.up" 2>&1; then
  fail "up on an unsupported server succeeded"
fi
grep -q "the suite refused this host.*Server not supported" "$ORU_SIM_STATE.up" || fail "no refusal: $(cat "$ORU_SIM_STATE.up")"
status=$(sim status)
printf '%s\n' "$status" | grep -q ': running' && fail "running after the refusal: $status"
left=$(oru_root_pids "$ORU_HOST_ROOT")
[ -z "$left" ] || fail "processes left behind the refusal: $left"
sim down >/dev/null || fail "down after the refusal"
echo "oru-sim: ok"
