# orud against a real AgentX master: identity in the Open PDU, coldStart, options, shutdown.
# profiles: any
source "$(dirname "$0")/../lib/harness.sh"

h_mkroot
ORUD=$(h_bin orud)
SUBAGENT_OID=1.3.6.1.4.1.61428.11.2.2.4.0.25

# Without the driver node: the missing-driver line and exit 0, before any option is read.
h_start orud "$ORUD" -I 3
h_wait_exit orud 10
[ "$H_STATUS" = 0 ] || fail "missing driver: status $H_STATUS"
h_syslog_has "orud: ERROR: Missing zarn driver." || fail "no missing-driver line"
grep -q "unknown option" "$ORU_HOST_ROOT/simdata/logs/orud.log" && fail "options read without driver"

touch "$ORU_HOST_ROOT/vmfs/devices/zarnio-d0ccb0"

# Unrecognised options: message on stderr, usage on stdout, exit 0.
for opt in -I -O -A -x -D; do
  out=$("$ORUD" "$opt" 2>"$ORU_HOST_ROOT/simdata/err") ; rc=$?
  [ "$rc" = 0 ] || fail "$opt: status $rc"
  case $opt in -x|-D) want="unknown option ?" ;; *) want="unknown option ${opt#-}" ;; esac
  grep -qxF "$want" "$ORU_HOST_ROOT/simdata/err" || fail "$opt: stderr $(cat "$ORU_HOST_ROOT/simdata/err")"
  printf '%s\n' "$out" | head -1 | grep -qxF "usage: orud [-D<tokens>] [-f] [-L]" || fail "$opt: no usage"
  printf '%s\n' "$out" | tail -1 | grep -qxF "$(printf '\t-L\tDo not open a log file; print all messages to stderr.')" || fail "$opt: usage end"
done

# The agent starts before its master, keeps running and connects once the master is there.
export ORU_SIM_SPEED=15
h_start orud "$ORUD" -L
h_wait_for 20 h_syslog_has "---- orud done with initialize..." || fail "orud did not initialise"
kill -0 "$(h_pid orud)" || fail "orud ended without a master"
h_start_master
h_wait_for 30 h_syslog_has "AgentX subagent connected" || fail "orud never connected"

# Identity in the Open PDU, as the master received it.
h_wait_for 10 sh -c "python3 '$H_SRC/tests/lib/agentx_dump.py' '$ORU_HOST_ROOT/simdata/logs/snmpd-debug.log' | grep -q '^recv 1 '" \
  || fail "no Open PDU seen by the master"
open=$(python3 "$H_SRC/tests/lib/agentx_dump.py" "$ORU_HOST_ROOT/simdata/logs/snmpd-debug.log" | grep '^recv 1 ' | head -1)
[ "$open" = "recv 1 timeout=120 oid=$SUBAGENT_OID descr=ORU VMware AgentX sub-agent" ] || fail "Open PDU: $open"
h_stop orud
[ "$H_STATUS" = 0 ] || fail "status after SIGTERM: $H_STATUS"

# A normal start with the master up: coldStart reaches the trap receiver.
touch "$ORU_HOST_ROOT/tmp/orutest.txt" "$ORU_HOST_ROOT/tmp/other.txt"
: > "$ORU_HOST_ROOT/simdata/logs/traps.log"
h_start orud "$ORUD"
h_wait_for 20 grep -q "1.3.6.1.6.3.1.1.5.1.*$SUBAGENT_OID" "$ORU_HOST_ROOT/simdata/logs/traps.log" \
  || fail "no coldStart from the subagent"
h_wait_for 10 h_syslog_has "---- orud done with initialize..." || fail "not initialised"
h_stop orud TERM
[ "$H_STATUS" = 0 ] || fail "status after SIGTERM: $H_STATUS"
h_syslog_has "orud: SignalHandler: Received signal 15." || fail "no signal line"
h_syslog_has "performing shutdown..." || fail "no shutdown start"
h_syslog_has "orud ver 1.0.0-1: orud has shutdown." || fail "no shutdown line"
[ -e "$ORU_HOST_ROOT/tmp/orutest.txt" ] && fail "/tmp/oru*.txt not removed"
[ -e "$ORU_HOST_ROOT/tmp/other.txt" ] || fail "removed a file it should keep"
echo "agent spine: ok"
