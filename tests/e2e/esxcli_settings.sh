# The settings commands on a host brought up with ./oru-sim: oru_esxcli changes the test-trap
# and logging intervals and the service control restarts the suite on its request, so that the
# restarted agent sends its test trap at the new interval; tevid_rev_esxcli enables, shows and
# disables reverse mode; with the simulated processor stopped both report disabled and fail
# their writes without hanging.
# profiles: any
source "$(dirname "$0")/../lib/harness.sh"

ORU_HOST_ROOT=$(mktemp -d /tmp/oru.XXXXXX) || fail "mktemp"
export ORU_HOST_ROOT
export ORU_SIM_BUILD=$H_BUILD ORU_SIM_NO_BUILD=1 ORU_SIM_STATE=$ORU_HOST_ROOT.state
trap 'rc=$?; rm -rf "$ORU_SIM_STATE" "$ORU_SIM_STATE.up"; (exit $rc); h_cleanup' EXIT
SPEED=10
sim() { "$H_SRC/oru-sim" "$@" --root "$ORU_HOST_ROOT"; }
# Runs a settings command; OUT gets what it printed (a missing last line end shows as "<no LF>"),
# RC its exit status as the shell sees it.
run() {
  local f=$ORU_HOST_ROOT.out
  RC=0
  timeout 30 "$H_SRC/oru-sim" run "$@" --root "$ORU_HOST_ROOT" > "$f" 2>&1 || RC=$?
  OUT=$(cat "$f")
  [ -z "$(tail -c 1 "$f")" ] || OUT="$OUT<no LF>"
  rm -f "$f"
}
expect() {  # expect RC TEXT: the last command's status and output
  [ "$RC" = "$1" ] || fail "${CMD:-}: status $RC, not $1 (output: $OUT)"
  [ "$OUT" = "$2" ] || fail "${CMD:-}: output
$OUT
not
$2"
}
esx() { CMD="oru_esxcli $*"; run oru_esxcli "$@"; }
rev() { CMD="tevid_rev_esxcli $*"; run tevid_rev_esxcli "$@"; }
var() { sim ctl get-var "$1" "${2:-u32}"; }
TMPD=$ORU_HOST_ROOT/opt/orud/tmp
ORU_MARK=$TMPD/oruesxclirestart.text
TEVI_MARK=$TMPD/teviesxclirestart.text
RUNNING=$TMPD/tevirevrunning.text
restarts() { grep -c "suite restarted" "$ORU_HOST_ROOT/simdata/logs/svcctl.log" 2>/dev/null; }
rev_procs() {
  local p
  for p in $(h_root_pids); do [ "$(cat "/proc/$p/comm" 2>/dev/null)" = tevid_rev ] && echo "$p"; done
  return 0
}
orud_pid() { cat "$ORU_HOST_ROOT/simdata/logs/orud.pid"; }
RESTARTED="ORU will be restarted within 2 minutes."

sim up --profile "$H_PROFILE" --speed "$SPEED" > "$ORU_SIM_STATE.up" 2>&1 || { cat "$ORU_SIM_STATE.up" >&2; fail "up"; }
sim status | grep -q "^svcctl: running" || fail "no service control: $(sim status)"
TRAPS=$ORU_HOST_ROOT/simdata/logs/traps.log

# A restart request: the marker goes within two simulated minutes (12 s here) and the daemons
# come back.
wait_restart() {  # wait_restart MARKER RESTARTS_BEFORE
  h_wait_for 12 sh -c "! test -e '$1'" || fail "$1 still there after two simulated minutes"
  h_wait_for 60 sh -c "[ \"\$(grep -c 'suite restarted' '$ORU_HOST_ROOT/simdata/logs/svcctl.log')\" -gt $2 ]" \
    || fail "no restart: $(cat "$ORU_HOST_ROOT/simdata/logs/svcctl.log")"
}
# No restart requested by the last command: no marker, and the agent keeps running.
no_restart() {
  [ -e "$ORU_MARK" ] || [ -e "$TEVI_MARK" ] && fail "$CMD requested a restart"
  local before=$1
  sleep 0.5
  [ "$(restarts)" = "$before" ] || fail "$CMD: the suite was restarted"
}

# ----- test-trap interval: 30 seconds, and the restarted agent sends its trap every 30 s.
SEEN=$(wc -l < "$TRAPS")
old_pid=$(orud_pid)
n=$(restarts)
esx -e 30 S
expect 0 "Periodic Test Trap has been Enabled with interval of [30 second(s)] 
$RESTARTED"
[ "$(var ZMHVM8)" = 30 ] || fail "ZMHVM8 is $(var ZMHVM8)"
wait_restart "$ORU_MARK" "$n"
[ "$(orud_pid)" != "$old_pid" ] || fail "orud was not restarted"
sim status | grep -q "^orud: running" || fail "orud does not run after the restart"
ticks() {
  tail -n "+$(( SEEN + 1 ))" "$TRAPS" | grep '61428.0.11003' | sed -n 's/.*Timeticks: (\([0-9]*\)).*/\1/p'
}
h_wait_for 40 sh -c "[ \$(tail -n +$(( SEEN + 1 )) '$TRAPS' | grep -c 61428.0.11003) -ge 4 ]" \
  || fail "test traps after the restart: $(ticks | tr '\n' ' ')"
# Gaps between the traps as the processor's master stamped them (real centiseconds).
ticks | head -4 | awk -v s="$SPEED" 'NR > 1 { g = ($1 - p) * s / 100; if (g < 24 || g > 45) bad = bad " " g }
  { p = $1 } END { if (bad != "") { print "gaps:" bad; exit 1 } }' || fail "test-trap period: $(ticks | tr '\n' ' ')"

# Refused values: the texts, status 255, nothing written, no restart.
n=$(restarts)
RANGE="Invalid interval value.  Valid range is from 30 seconds to 7 days.<no LF>"
for args in "29 S|$RANGE" "8 D|$RANGE" "30 s|Invalid units." "1 d|Invalid units."; do
  esx -e ${args%%|*}
  expect 255 "${args#*|}"
done
[ "$(var ZMHVM8)" = 30 ] || fail "a refused value was written: $(var ZMHVM8)"
no_restart "$n"
esx -e 30 S
expect 0 "Periodic Test Trap is already Enabled with the same Interval [30 second(s)]."
no_restart "$n"
esx -s
expect 0 "Current Periodic Test Trap Interval is [30] seconds.
Periodic Test Trap is Enabled."

# ----- CPU and memory logging interval: -n 2 twice writes 600 once.
[ "$(var ZMHVM9)" = 600 ] && sim ctl set-var ZMHVM9 u32:1800 > /dev/null
n=$(restarts)
esx -n 2
expect 0 "CPU and Memory Usage periodic logging to KELN has been Enabled with interval of [600 ] seconds.
$RESTARTED"
[ "$(var ZMHVM9)" = 600 ] || fail "ZMHVM9 is $(var ZMHVM9)"
wait_restart "$ORU_MARK" "$n"
n=$(restarts)
esx -n 2
expect 0 "CPU and Memory Usage periodic logging to KELN is already Enabled with the same Interval [600 second(s)]."
no_restart "$n"
esx -n 7
expect 255 "Invalid interval value. Valid values are 1 ( 1 minute ), 2 ( 10 minutes ) and 3 ( 1 hour )."

sim ctl set-var ZMHVM9 u32:90 > /dev/null || fail "set ZMHVM9"
esx -z
expect 0 "Current CPU and Memory Usage periodic logging interval to KELN is [1] minute(s).
CPU and Memory Usage periodic logging to KELN is Enabled."
sim ctl set-var ZMHVM9 u32:0 > /dev/null || fail "set ZMHVM9"
esx -x
expect 0 "CPU and Memory Usage periodic logging to KELN is already Disabled."
no_restart "$n"

# ----- reverse mode. Host SNMP off in the host's configuration: -E changes nothing.
SNMPXML=$ORU_HOST_ROOT/etc/vmware/snmp.xml
mkdir -p "$(dirname "$SNMPXML")"
if [ ! -f "$SNMPXML" ]; then
  printf '<?xml version="1.0" encoding="ISO-8859-1"?>\n<config>\n<snmpSettings>\n<enable>true</enable>\n</snmpSettings>\n</config>\n' > "$SNMPXML"
fi
cp "$SNMPXML" "$ORU_HOST_ROOT/simdata/snmp.xml.on"
sed 's/<enable>true/<enable>false/' "$ORU_HOST_ROOT/simdata/snmp.xml.on" > "$SNMPXML"
[ "$(var ZMHVM6 u8)" = 0 ] || sim ctl set-var ZMHVM6 u8:0 > /dev/null
n=$(restarts)
rev -E
expect 0 "ESXi Host SNMP disabled. Cannot enable and run TEVI Reverse Proxy."
[ "$(var ZMHVM6 u8)" = 0 ] || fail "-E with host SNMP off changed the mode"
no_restart "$n"
h_syslog_has "ESXi Host SNMP disabled. Cannot enable and run TEVI Reverse Proxy." \
  || fail "no host-SNMP line in the system log"

# Host SNMP on: -E enables and requests the restart that starts the reverse proxy.
cp "$ORU_HOST_ROOT/simdata/snmp.xml.on" "$SNMPXML"
rev -E
expect 0 "ORU will be restarted within 2 minutes to start TEVI Reverse Proxy Service..."
[ "$(var ZMHVM6 u8)" = 1 ] || fail "reverse mode not written"
wait_restart "$TEVI_MARK" "$n"
REAL_REV=0
if h_bin tevid_rev > /dev/null 2>&1; then
  REAL_REV=1
  h_wait_for 30 test -e "$RUNNING" || fail "the restarted reverse proxy does not run"
else
  touch "$RUNNING"  # no reverse proxy in this build: its running file stands for it
fi
h_log "reverse proxy: $([ "$REAL_REV" = 1 ] && echo "the daemon" || echo "its marker files")"
n=$(restarts)
rev -E
expect 0 "TEVI Reverse Mode is already enabled.
TEVI Reverse Proxy Service is already running."
no_restart "$n"
rev -C
expect 1 "TEVI Reverse Mode is Enabled.
TEVI Reverse Proxy Service is running."

# -D stops the reverse proxy through both stop files and disables the mode.
rev -D
expect 0 "Stopping TEVI Reverse Proxy Service...
Disabling TEVI Reverse Mode..."
[ "$(var ZMHVM6 u8)" = 0 ] || fail "reverse mode not disabled"
if [ "$REAL_REV" = 1 ]; then
  for _ in $(seq 600); do [ -z "$(rev_procs)" ] && break; sleep 0.1; done
  [ -z "$(rev_procs)" ] || fail "the reverse proxy's processes still run: $(rev_procs)"
else
  [ -e "$TMPD/tevirevorustop.text" ] && [ -e "$TMPD/tevirevbmcstop.text" ] || fail "stop files missing"
  rm -f "$TMPD/tevirevorustop.text" "$TMPD/tevirevbmcstop.text"
fi
[ -e "$RUNNING" ] && fail "running file left after -D"
# Already off, with a running file left behind: it is removed all the same.
touch "$RUNNING"
rev -D
expect 0 "Stopping TEVI Reverse Proxy Service...
TEVI Reverse Mode is already disabled."
[ -e "$RUNNING" ] && fail "running file left after -D with reverse mode off"
rm -f "$TMPD/tevirevorustop.text" "$TMPD/tevirevbmcstop.text"
rev -C
expect 0 "TEVI Reverse Mode is Disabled.
TEVI Reverse Proxy Service is not running."
no_restart "$n"

# ----- the simulated processor stopped: everything reads as disabled, writes fail, no hang.
sim ctl stop > /dev/null 2>&1
h_wait_for 20 sh -c "! '$H_SRC/oru-sim' status --root '$ORU_HOST_ROOT' | grep -q '^zarnsim: running'" \
  || fail "zarnsim does not stop"
n=$(restarts)
esx -s
expect 0 "Current Periodic Test Trap Interval is [0] seconds.
Periodic Test Trap is Disabled."
esx -c
expect 0 "Current Logical Disk Usage periodic logging interval to KELN is [0] minute(s).
Logical Disk Usage periodic logging to KELN is Disabled."
esx -e 60 S
expect 1 ""
esx -n 3
expect 1 ""
esx -d
expect 0 "Periodic Test Trap is already Disabled."
esx -b
expect 0 "Logical Disk Usage periodic logging to KELN is already Disabled."
rev -C
expect 0 "TEVI Reverse Mode is Disabled.
TEVI Reverse Proxy Service is not running."
rev -E
expect 0 "Failed to enable TEVI Reverse Mode.  Please try again later."
rev -D
expect 0 "TEVI Reverse Proxy Service is Not Running.
TEVI Reverse Mode is already disabled."
no_restart "$n"

sim down > /dev/null || fail "down"
[ -e "$ORU_HOST_ROOT" ] && fail "root left behind"
left=$(oru_root_pids "$ORU_HOST_ROOT")
[ -z "$left" ] || fail "processes left behind: $left"
echo "esxcli settings: ok"
