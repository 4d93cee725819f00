# The launcher: up, walk, traps, status, down on the test's host profile, through the whole
# chain snmpwalk -> snmpd -> zarnsim -> tevid -> orud; the processor's master keeps no packet
# dump unless asked; up on an unsupported host reports the refusal and leaves nothing running.
# Its messages: a line per step of up, traps without the receivers' own lines, the known logs
# for an unknown one, ctl help with a line per command and fault, unknown options refused with
# the usage line, down doing what up's hint said and leaving other roots' pointer alone; the
# README's MIB settings for plain net-snmp commands name everything without a warning.
# profiles: any
source "$(dirname "$0")/../lib/harness.sh"

ORU_HOST_ROOT=$(mktemp -d /tmp/oru.XXXXXX) || fail "mktemp"
export ORU_HOST_ROOT
export ORU_SIM_BUILD=$H_BUILD ORU_SIM_NO_BUILD=1 ORU_SIM_STATE=$ORU_HOST_ROOT.state
trap 'rc=$?; rm -rf "$ORU_SIM_STATE" "$ORU_SIM_STATE.up" "$ORU_SIM_STATE.err" ${mine:+"$mine"}; (exit $rc); h_cleanup' EXIT
sim() { "$H_SRC/oru-sim" "$@"; }

PROFILE_DIR=$(oru_profile_dir "$H_SRC" "$H_PROFILE")
conf() { sed -n "s/^$1=//p" "$PROFILE_DIR/simdata/host.conf"; }
sim up --profile "$H_PROFILE" --root "$ORU_HOST_ROOT" > "$ORU_SIM_STATE.up" 2>&1 || { cat "$ORU_SIM_STATE.up" >&2; fail "up"; }
grep -q "snmpwalk -v2c -c public 127.0.0.1:[0-9]* 1.3.6.1.4.1.61428.11" "$ORU_SIM_STATE.up" \
  || fail "up does not say where to point snmpwalk"
for want in "laying out $ORU_HOST_ROOT" "starting the simulated processor" "starting the suite's daemons" \
            "waiting for the agent's first answer"; do
  grep -q "^oru-sim: $want" "$ORU_SIM_STATE.up" || fail "up does not say '$want': $(cat "$ORU_SIM_STATE.up")"
done

# Options a command does not take are refused with its usage line, and nothing is done.
for args in "walk --bogus" "walk 1.3.6.1.2.1.1 --profile small" "traps --bogus" "logs --all" \
            "status --speed 3" "down --force" "up --bogus" "up --speed"; do
  read -ra a <<< "$args"
  rc=0
  out=$(sim "${a[@]}" 2> "$ORU_SIM_STATE.err") || rc=$?
  [ "$rc" = 2 ] && [ -z "$out" ] || fail "$args: status $rc, output '$out'"
  grep -q "^usage: ./oru-sim ${a[0]} " "$ORU_SIM_STATE.err" || fail "$args: no usage line: $(cat "$ORU_SIM_STATE.err")"
done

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
# Traps only: the receiver logs its start-up too, traps shows none of it.
grep -q "NET-SNMP version" "$ORU_HOST_ROOT/simdata/logs/traps.log" || fail "the trap receiver's log has no start-up line"
not_traps() { grep -vE '^(processor|host): ([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} .*:$|[A-Za-z0-9:.-]+ = |SNMPv[12] )' || true; }
other=$(sim traps | not_traps)
[ -z "$other" ] || fail "traps shows more than traps: $other"

# An unknown log: the logs there are, no error of a tool.
rc=0
sim logs nosuch > /dev/null 2> "$ORU_SIM_STATE.err" || rc=$?
[ "$rc" = 1 ] || fail "logs nosuch: status $rc"
for want in "no log nosuch" " orud " " zarnsim " " tevid "; do
  grep -qF -- "$want" "$ORU_SIM_STATE.err" || fail "logs nosuch does not say '$want': $(cat "$ORU_SIM_STATE.err")"
done
grep -q "No such file" "$ORU_SIM_STATE.err" && fail "logs nosuch: $(cat "$ORU_SIM_STATE.err")"

# ctl help: a line per command, its arguments and what it does; each fault on a line of its own.
help=$(sim ctl help) || fail "ctl help"
bare=$(printf '%s\n' "$help" | grep -vE '^[a-z][a-z0-9-]*( [^ ].*)?  +[a-z(]' || true)
[ -z "$bare" ] || fail "ctl help lines without a description: $bare"
faults=$(sim ctl fault 2>&1 | sed -n 's/^  \([a-z-]*\).*/\1/p')
[ -n "$faults" ] || fail "ctl fault lists no faults"
for f in $faults; do
  printf '%s\n' "$help" | grep -q "^fault $f " || fail "ctl help lacks fault $f"
done

# The README's settings for plain net-snmp commands: every name, no warning.
advice=$(grep -o 'export MIBDIRS=[^`]*' "$H_SRC/README.md") || fail "README gives no MIB settings"
named=$(cd "$H_SRC" && env -u MIBDIRS -u MIBS bash -c "$advice"' && for o in "$@"; do snmpwalk -v2c -c public "127.0.0.1:'"$port"'" "$o" | head -n 1; done' \
  _ 1.3.6.1.4.1.61428.11.2.2.1 1.3.6.1.2.1.4.20.1.1 1.3.6.1.2.1.25.4.2.1.2 1.3.6.1.2.1.47.1.1.1.1.2 2> "$ORU_SIM_STATE.err") \
  || fail "snmpwalk with the README's settings"
[ ! -s "$ORU_SIM_STATE.err" ] || fail "the README's MIB settings warn: $(head -n 5 "$ORU_SIM_STATE.err")"
for want in ZMT-HOST-MIB::zmtHostOsName.0 IP-MIB::ipAdEntAddr. HOST-RESOURCES-MIB::hrSWRunName. ENTITY-MIB::entPhysicalDescr.; do
  printf '%s\n' "$named" | grep -qF "$want" || fail "the README's settings do not name $want: $named"
done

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
grep -qF "./oru-sim down removes $ORU_HOST_ROOT" "$ORU_SIM_STATE.up" || fail "the refusal does not say what down does: $(cat "$ORU_SIM_STATE.up")"
status=$(sim status)
printf '%s\n' "$status" | grep -q ': running' && fail "running after the refusal: $status"
left=$(oru_root_pids "$ORU_HOST_ROOT")
[ -z "$left" ] || fail "processes left behind the refusal: $left"
# Another root taken down leaves the pointer to the last one alone; down then does what the hint said.
other=$(mktemp -d /tmp/oru.XXXXXX) || fail "mktemp"
mkdir "$other/simdata"
sim down --root "$other" > /dev/null || fail "down of another root"
[ ! -e "$other" ] || fail "down left $other"
[ "$(cat "$ORU_SIM_STATE/last-root")" = "$ORU_HOST_ROOT" ] || fail "down of another root changed the last-root pointer"
out=$(sim down) || fail "down after the refusal"
[ ! -e "$ORU_HOST_ROOT" ] || fail "down after the refusal left $ORU_HOST_ROOT: $out"
[ ! -e "$ORU_SIM_STATE/last-root" ] || fail "down left the pointer to the root it removed"
# A root of the user's own (--root outside the launcher's /tmp/oru.*): the hint and down both
# leave it in place.
mine=$(mktemp -d /tmp/oru-mine.XXXXXX) || fail "mktemp"
sim up --profile unsupported --root "$mine" > "$ORU_SIM_STATE.up" 2>&1 && fail "up on an unsupported server succeeded"
grep -qF "./oru-sim down stops what runs under $mine and leaves it in place" "$ORU_SIM_STATE.up" \
  || fail "the refusal does not say what down does with $mine: $(cat "$ORU_SIM_STATE.up")"
out=$(sim down --root "$mine") || fail "down of $mine"
[ -d "$mine/simdata" ] && printf '%s\n' "$out" | grep -qF "leaving $mine in place" || fail "down of $mine: $out"
# Its trap receiver said it stopped: traps shows the traps only.
grep -q "Stopped" "$mine/simdata/logs/traps.log" || fail "no shutdown line of the trap receiver: $(cat "$mine/simdata/logs/traps.log")"
other=$(sim traps --root "$mine" | not_traps)
[ -z "$other" ] || fail "traps of a stopped host shows more than traps: $other"
rm -rf "$mine"
echo "oru-sim: ok"
