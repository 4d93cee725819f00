# The launcher: up, walk, traps, status, down on the default host, through the whole chain
# snmpwalk -> snmpd -> zarnsim -> tevid -> orud.
source "$(dirname "$0")/../lib/harness.sh"

ORU_HOST_ROOT=$(mktemp -d /tmp/oru.XXXXXX) || fail "mktemp"
export ORU_HOST_ROOT
export ORU_SIM_BUILD=$H_BUILD ORU_SIM_NO_BUILD=1 ORU_SIM_STATE=$ORU_HOST_ROOT.state
trap 'rc=$?; rm -rf "$ORU_SIM_STATE" "$ORU_SIM_STATE.up"; (exit $rc); h_cleanup' EXIT
sim() { "$H_SRC/oru-sim" "$@"; }

sim up --root "$ORU_HOST_ROOT" > "$ORU_SIM_STATE.up" 2>&1 || { cat "$ORU_SIM_STATE.up" >&2; fail "up"; }
grep -q "snmpwalk -v2c -c public 127.0.0.1:[0-9]* 1.3.6.1.4.1.61428.11" "$ORU_SIM_STATE.up" \
  || fail "up does not say where to point snmpwalk"

status=$(sim status)
for want in "root: $ORU_HOST_ROOT" "community: public" "zarnsim: running" "tevid: running" "orud: running"; do
  printf '%s\n' "$status" | grep -qF "$want" || fail "status lacks '$want': $status"
done
port=$(printf '%s\n' "$status" | sed -n 's/^snmp: 127.0.0.1://p')

walk=$(sim walk 1.3.6.1.4.1.61428.11)
printf '%s\n' "$walk" | grep -q '^ZMT-HOST-MIB::zmtHostOsName.0 = STRING: VMware ESXi$' || fail "walk: host scalars"
printf '%s\n' "$walk" | grep -q '^ZMT-HOST-MIB::zmtHoFileSysDesc.0 = STRING: VMFS-6 on ' || fail "walk: file systems"
plain=$(snmpwalk -v2c -c public -On -m "" "127.0.0.1:$port" 1.3.6.1.4.1.61428.11.2.2.1) || fail "plain snmpwalk"
[ "$plain" = '.1.3.6.1.4.1.61428.11.2.2.1.0 = STRING: "VMware ESXi"' ] || fail "plain walk: $plain"
h_wait_for 10 sh -c "'$H_SRC/oru-sim' traps | grep -q 'OID: SNMPv2-MIB::coldStart.*OID: ZMT-HOST-MIB::zmtHostOsKind.0.25'" \
  || fail "traps: no coldStart from the agent"

sim down --root "$ORU_HOST_ROOT" >/dev/null || fail "down"
[ -e "$ORU_HOST_ROOT" ] && fail "root left behind"
left=$(oru_root_pids "$ORU_HOST_ROOT")
[ -z "$left" ] || fail "processes left behind: $left"
echo "oru-sim: ok"
