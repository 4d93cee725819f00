# The reverse proxy's start and stop: reverse mode off or host SNMP off end it at once with their
# messages; stop files of an earlier run are removed at start; the channel-side stop file ends
# the main process with a farewell, the socket-side one the socket child (at once while the
# agent is connected, after the hang-up pause otherwise); after the agent hangs up the running
# marker is gone for the pause and comes back.
# profiles: any
source "$(dirname "$0")/../lib/harness.sh"

h_mkroot
export ORU_SIM_SPEED=10   # the 30-second hang-up pause takes 3 seconds
ROOT=$ORU_HOST_ROOT
TMP=$ROOT/opt/orud/tmp
RUNNING=$TMP/tevirevrunning.text
ORU_STOP=$TMP/tevirevorustop.text
BMC_STOP=$TMP/tevirevbmcstop.text
SOCK=$ROOT/opt/orud/sockets/agentx/tevid
REV=$(h_bin tevid_rev)
h_start_zarnsim
HP=$(h_free_port)
export ORU_SIM_HOST_TRAP_PORT=$HP

count() { grep -cF -- "$1" "$ROOT/var/log/syslog.log" 2>/dev/null; }
farewells() { h_zarnsim_ctl status | sed -n 's/^revproxy.hellos .* farewells \([0-9]*\) .*/\1/p'; }
connected() { h_zarnsim_ctl status | grep -q "^revproxy.channel.[0-9]* connected"; }
# The socket child: the process that logged the agent's connection last.
child() { sed -n 's/.*orud\[\([0-9]*\)\]: TEVID Reverse Proxy Connected\./\1/p' "$ROOT/var/log/syslog.log" | tail -1; }
gone() { ! kill -0 "$1" 2>/dev/null; }
connections() { [ "$(count "TEVID Reverse Proxy Connected.")" = "$1" ]; }
agent() { h_start agent python3 -c 'import socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
time.sleep(600)' "$SOCK"; }

# Reverse mode off (the profile's setting): the message, exit 0, nothing started.
[ "$(h_zarnsim_ctl get-var ZMHVM6 u8)" = 0 ] || fail "the profile starts with reverse mode on"
h_start tevid_rev "$REV"
h_wait_exit tevid_rev 20
[ "$H_STATUS" = 0 ] || fail "reverse mode off: status $H_STATUS"
h_syslog_has "tevirev:  Reverse TEVI disabled." || fail "no reverse-disabled message"
[ -e "$SOCK" ] || [ -e "$RUNNING" ] && fail "started with reverse mode off"

# Host SNMP off: the message on standard output and in the log, exit 0, no socket.
h_zarnsim_ctl set-var ZMHVM6 u8:1 >/dev/null || fail "reverse mode on"
cp "$ROOT/etc/vmware/snmp.xml" "$ROOT/simdata/snmp.xml.orig"
sed -i 's/<enable>true/<enable>false/' "$ROOT/etc/vmware/snmp.xml"
h_start tevid_rev "$REV"
h_wait_exit tevid_rev 20
[ "$H_STATUS" = 0 ] || fail "host SNMP off: status $H_STATUS"
grep -qxF "ESXi Host SNMP disabled. Cannot run TEVI Reverse Proxy." "$ROOT/simdata/logs/tevid_rev.log" \
  || fail "no host-SNMP line on standard output"
h_syslog_has "ESXi Host SNMP disabled. Cannot run TEVI Reverse Proxy." || fail "no host-SNMP log line"
[ -e "$SOCK" ] || [ -e "$RUNNING" ] && fail "started with host SNMP off"
cp "$ROOT/simdata/snmp.xml.orig" "$ROOT/etc/vmware/snmp.xml"

# Stop files left from an earlier run: removed, and the daemon runs.
touch "$ORU_STOP" "$BMC_STOP"
h_start tevid_rev "$REV"
h_wait_for 10 test -e "$RUNNING" || fail "no running marker"
h_wait_for 10 connected || fail "reverse channel not connected"
[ -e "$ORU_STOP" ] || [ -e "$BMC_STOP" ] && fail "stale stop files left"
sleep 2
kill -0 "$(h_pid tevid_rev)" || fail "stopped by a stale stop file"
[ -n "$(sed -n 's/^vmk0 *\([0-9.]*\).*/\1/p' "$TMP/ipv4.txt")" ] || fail "no ipv4.txt"

# The agent connects, hangs up: the marker is gone for the pause, then back.
agent
h_wait_for 10 connections 1 || fail "the agent's connection was not taken"
CHILD=$(child)
h_stop agent KILL 5
h_wait_for 5 test ! -e "$RUNNING" || fail "running marker kept after the hang-up"
sleep 1.5
[ -e "$RUNNING" ] && fail "running marker back before the pause ended"
h_wait_for 10 test -e "$RUNNING" || fail "running marker not back after the pause"

# Socket-side stop while connected: the child ends within about a second, its marker with it.
agent
h_wait_for 10 connections 2 || fail "no second connection"
touch "$ORU_STOP"
h_wait_for 2 gone "$CHILD" || fail "socket child still runs after its stop file"
[ -e "$ORU_STOP" ] && fail "socket-side stop file not removed"
[ -e "$RUNNING" ] && fail "running marker left by the stopped child"
kill -0 "$(h_pid tevid_rev)" || fail "the main process ended with the child"

# Channel-side stop: farewell, exit 0 within about a second.
before=$(farewells)
touch "$BMC_STOP"
h_wait_exit tevid_rev 2
[ "$H_STATUS" = 0 ] || fail "channel-side stop: status $H_STATUS"
[ "$(farewells)" = $(( before + 1 )) ] || fail "no farewell"
[ -e "$BMC_STOP" ] && fail "channel-side stop file not removed"
h_syslog_has "TEVI Reverse Proxy Service shutting down..." || fail "no shutdown message"
h_stop agent KILL 5

# Socket-side stop during the hang-up pause: the child ends when the pause is over.
h_start tevid_rev "$REV"
h_wait_for 10 test -e "$RUNNING" || fail "no running marker (third run)"
agent
h_wait_for 10 connections 3 || fail "no third connection"
CHILD=$(child)
h_stop agent KILL 5
h_wait_for 5 test ! -e "$RUNNING" || fail "running marker kept (third run)"
touch "$ORU_STOP"
sleep 1
kill -0 "$CHILD" 2>/dev/null || fail "the child ended inside its pause"
h_wait_for 5 gone "$CHILD" || fail "the child did not end after its pause"
[ -e "$ORU_STOP" ] && fail "socket-side stop file not removed (pause)"
touch "$BMC_STOP"
h_wait_exit tevid_rev 3
[ "$H_STATUS" = 0 ] || fail "third run: status $H_STATUS"
echo "reverse proxy lifecycle: ok"
