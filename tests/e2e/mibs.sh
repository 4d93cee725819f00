# The MIB modules under mibs/: smilint finds nothing to report, alone or with every module
# preloaded, and pysmi compiles them with the standard modules they import; through the whole chain a walk
# of the vendor arcs with the modules on the tools' path names every object, every served
# type and value fits the module's syntax, and the test notification arrives by name with its
# bindings named.
# profiles: any
source "$(dirname "$0")/../lib/harness.sh"

oru_mib_env "$H_SRC"
command -v smilint > /dev/null || fail "no smilint (scripts/deps installs smitools)"
mods=("$H_SRC"/mibs/*.txt)
preload=()
for m in "${mods[@]}"; do preload+=(-p "$m"); done
for args in "${mods[@]}" "-p ${mods[*]} ${mods[*]}" "${preload[*]} ${mods[*]}"; do
  read -ra a <<< "$args"
  out=$(smilint -l 3 -s "${a[@]}" 2>&1) || fail "smilint $args failed: $out"
  [ -z "$out" ] || fail "smilint $args:
$out"
done
# Standard objects come from the modules that define them today, never from the SMIv1 ones
# that IP-MIB, IF-MIB and SNMPv2-MIB replaced.
for m in "${mods[@]}"; do
  old=$(sed -n '/^IMPORTS/,/;/p' "$m" | grep -oE 'FROM +(RFC1213-MIB|RFC1158-MIB|RFC1155-SMI|RFC-1212|RFC-1215)' || true)
  [ -z "$old" ] || fail "$(basename "$m") imports $old"
done
# pysmi (the compiler behind pysnmp): every module and what it imports from the standard
# modules' sources, nothing missing, nothing failed, nothing fetched from elsewhere.
command -v mibdump > /dev/null || fail "no mibdump (scripts/deps installs python3-pysmi)"
out_dir=$(mktemp -d /tmp/oru-pysmi.XXXXXX) || fail "mktemp"
trap 'rc=$?; rm -rf "$out_dir"; (exit $rc); h_cleanup' EXIT
sources=()
for d in ${MIBDIRS//:/ }; do sources+=("--mib-source=file://$d"); done
names=()
for m in "${mods[@]}"; do names+=("$(basename "$m" .txt)"); done
out=$(mibdump "${sources[@]}" --mib-borrower="file://$out_dir/none" --destination-format=json \
  --destination-directory="$out_dir" "${names[@]}" 2>&1 | tr -d '\r') || fail "pysmi failed: $out"
for want in 'Missing source MIBs:' 'Failed MIBs:'; do
  grep -qx "$want *" <<< "$out" || fail "pysmi: $(printf '%s\n' "$out" | grep "^$want")"
done
for n in "${names[@]}"; do [ -s "$out_dir/$n.json" ] || fail "pysmi wrote no $n"; done

ORU_HOST_ROOT=$(mktemp -d /tmp/oru.XXXXXX) || fail "mktemp"
export ORU_HOST_ROOT
export ORU_SIM_BUILD=$H_BUILD ORU_SIM_NO_BUILD=1 ORU_SIM_STATE=$ORU_HOST_ROOT.state
trap 'rc=$?; rm -rf "$out_dir" "$ORU_SIM_STATE" "$ORU_SIM_STATE.up" "$ORU_HOST_ROOT.walk" "$ORU_HOST_ROOT.walk.alt"; (exit $rc); h_cleanup' EXIT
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

# The check itself, on altered copies of that walk: a served table missing a column, a wrong
# type and a value outside the enumeration fail; a table without rows is left out.
fs=.1.3.6.1.4.1.61428.11.2.4.1.1
grep -q "^$fs\.6\." "$ORU_HOST_ROOT.walk" || fail "no file-system rows in the walk"
check_altered() {  # WANT(pass|fail) MESSAGE-PATTERN: runs the check on $ORU_HOST_ROOT.walk.alt
  local out rc=0
  out=$(python3 "$H_SRC/tests/lib/mib_types.py" "$ORU_HOST_ROOT.walk.alt" .1.3.6.1.4.1.61428) || rc=$?
  case $1 in
    pass) [ $rc = 0 ] || fail "check fails on $2: $out" ;;
    fail) [ $rc = 1 ] && printf '%s\n' "$out" | grep -q -- "$2" || fail "check misses '$2' (rc $rc): $out" ;;
  esac
}
grep -v "^$fs\.6\." "$ORU_HOST_ROOT.walk" > "$ORU_HOST_ROOT.walk.alt"
check_altered fail 'zmtHoFileSysCounter: defined readable, but not served'
awk -v t="$fs." '/^\./ { skip = index($1, t) == 1 } !skip' "$ORU_HOST_ROOT.walk" > "$ORU_HOST_ROOT.walk.alt"
check_altered pass "a file-system table without rows"
sed 's/^\(\.1\.3\.6\.1\.4\.1\.61428\.11\.1\.3\.0 = \).*/\1Timeticks: (2) 0:00:00.02/' "$ORU_HOST_ROOT.walk" > "$ORU_HOST_ROOT.walk.alt"
check_altered fail 'zmtHostMibCondition: served Timeticks'
sed 's/^\(\.1\.3\.6\.1\.4\.1\.61428\.11\.1\.3\.0 = INTEGER: \).*/\17/' "$ORU_HOST_ROOT.walk" > "$ORU_HOST_ROOT.walk.alt"
check_altered fail 'zmtHostMibCondition: 7 is not among'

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

# The link-down notification by name, every binding named, when the agent serves the NIC group.
nic=$(printf '%s\n' "$walk" | sed -n 's/^ZMT-NIC-MIB::zmtNicIfLogMapCondition\.\([0-9]*\) = INTEGER: ok(2)$/\1/p' | head -1)
if [ -n "$nic" ]; then
  name=$(printf '%s\n' "$walk" | sed -n "s/^ZMT-NIC-MIB::zmtNicIfLogMapInterfaceName\.$nic = STRING: //p")
  [ -n "$name" ] || fail "no name of NIC $nic"
  sim host set nic "$name" link=down || fail "host set nic $name link=down"
  h_wait_for 60 sh -c "'$H_SRC/oru-sim' traps --root '$ORU_HOST_ROOT' | grep -q 'OID: ZMT-NIC-MIB::zmtNicConnectivityLostTrap'" \
    || fail "no link-down notification by name: $(sim traps | tail -4)"
  trap_line=$(sim traps | grep '^processor: .*OID: ZMT-NIC-MIB::zmtNicConnectivityLostTrap' | head -1)
  [ -n "$trap_line" ] || fail "no link-down notification from the processor"
  bare=$(printf '%s\n' "$trap_line" | tr '\t' '\n' | sed 's/^processor: //' \
    | grep -E '^(\.?[0-9]+\.[0-9.]+|SNMPv2-SMI::enterprises[.0-9]*|ZMT-SMI::zmt\.[0-9.]+) = ' || true)
  [ -z "$bare" ] || fail "link-down bindings without a name: $bare"
  for want in 'ZMT-HOST-MIB::zmtHostTrapFlags.0 = INTEGER: 16' "ZMT-NIC-MIB::zmtNicIfPhysAdapterState.$nic = INTEGER: 4" \
              'ZMT-SERVER-MIB::zmtServerSystemId.0 = ' "ZMT-NIC-MIB::zmtNicIfLogMapIPV6Address.$nic = "; do
    case $trap_line in *"$want"*) ;; *) fail "link-down notification lacks '$want': $trap_line" ;; esac
  done
fi

sim down > /dev/null || fail "down"
echo "mibs: ok"
