# The MIB modules under mibs/: smilint finds nothing to report; through the whole chain a walk
# of the vendor arcs with the modules on the tools' path names every object, every served
# type and value fits the module's syntax, and the test notification arrives by name with its
# bindings named.
# profiles: any
source "$(dirname "$0")/../lib/harness.sh"

oru_mib_env "$H_SRC"
command -v smilint > /dev/null || fail "no smilint (scripts/deps installs smitools)"
for m in "$H_SRC"/mibs/*.txt; do
  out=$(smilint -l 3 -s "$m" 2>&1) || fail "smilint $m failed: $out"
  [ -z "$out" ] || fail "smilint $(basename "$m"):
$out"
done

ORU_HOST_ROOT=$(mktemp -d /tmp/oru.XXXXXX) || fail "mktemp"
export ORU_HOST_ROOT
export ORU_SIM_BUILD=$H_BUILD ORU_SIM_NO_BUILD=1 ORU_SIM_STATE=$ORU_HOST_ROOT.state
trap 'rc=$?; rm -rf "$ORU_SIM_STATE" "$ORU_SIM_STATE.up" "$ORU_HOST_ROOT.walk"; (exit $rc); h_cleanup' EXIT
sim() { "$H_SRC/oru-sim" "$@" --root "$ORU_HOST_ROOT"; }
sim up --profile "$H_PROFILE" --speed 10 > "$ORU_SIM_STATE.up" 2>&1 || { cat "$ORU_SIM_STATE.up" >&2; fail "up"; }
port=$(sim status | sed -n 's/^snmp: 127.0.0.1://p')

# Names for everything the suite serves under its enterprise.
walk=$(sim walk 1.3.6.1.4.1.61428) || fail "walk"
[ -n "$walk" ] || fail "empty walk"
bare=$(printf '%s\n' "$walk" \
  | grep -E '^(\.?1\.3\.6\.1\.4\.1\.61428|SNMPv2-SMI::enterprises\.61428|ZMT-SMI::zmt\.[0-9])' || true)
[ -z "$bare" ] || fail "objects without a name:
$bare"
for want in 'ZMT-HOST-MIB::zmtHostMibCondition.0 = INTEGER: ok(2)' 'ZMT-HOST-MIB::zmtHoFileSysStatus.0 = INTEGER: ok(2)'; do
  printf '%s\n' "$walk" | grep -qxF "$want" || fail "walk lacks '$want'"
done
printf '%s\n' "$walk" | grep -q 'Wrong Type' && fail "net-snmp finds a wrong type: $(printf '%s\n' "$walk" | grep 'Wrong Type')"

# Served types and values against the modules' syntax, and every readable object served.
snmpwalk -v2c -c public -On -m "" -Ox -t 3 -r 1 "127.0.0.1:$port" 1.3.6.1.4.1.61428 > "$ORU_HOST_ROOT.walk" \
  || fail "numeric walk"
problems=$(python3 "$H_SRC/tests/lib/mib_types.py" "$ORU_HOST_ROOT.walk" .1.3.6.1.4.1.61428) \
  || fail "served objects do not match the modules:
$problems"

# The test notification by name, with its bindings named.
sim ctl set-var ZMHVM8 u32:30 > /dev/null || fail "set ZMHVM8"
sim restart > /dev/null || fail "restart"
h_wait_for 30 sh -c "'$H_SRC/oru-sim' traps --root '$ORU_HOST_ROOT' | grep -q 'OID: ZMT-HOST-MIB::zmtHostGenericTrap'" \
  || fail "no test notification by name: $(sim traps | tail -4)"
trap_line=$(sim traps | grep 'OID: ZMT-HOST-MIB::zmtHostGenericTrap' | head -1)
for want in 'SNMPv2-MIB::sysName.0 = STRING: ' 'ZMT-HOST-MIB::zmtHostTrapFlags.0 = INTEGER: 0' \
            'ZMT-HOST-MIB::zmtHostGenericTrapData.0 = STRING: "Generic Trap Data"' \
            'SNMPv2-MIB::snmpTrapEnterprise.0 = OID: ZMT-SMI::zmt'; do
  case $trap_line in *"$want"*) ;; *) fail "test notification lacks '$want': $trap_line" ;; esac
done

sim down > /dev/null || fail "down"
echo "mibs: ok"
