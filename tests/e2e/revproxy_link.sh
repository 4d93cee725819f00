# The link to the reverse proxy: while its running marker exists, every Notify the agent
# sends to its master is also written, byte for byte, to the reverse proxy's socket; removing
# the marker closes the link on the next pass with one disconnect line.
# profiles: any
source "$(dirname "$0")/../lib/harness.sh"
ORUD=$(h_bin orud)
SINK=$H_SRC/tests/lib/revproxy_sink.py

ZARNSIM=$(h_bin zarnsim) || fail "no zarnsim"
h_mkroot
h_start zarnsim "$ZARNSIM" --root "$ORU_HOST_ROOT"
h_wait_for 10 test -e "$ORU_HOST_ROOT/vmfs/devices/zarnio-d0ccb0" || fail "zarnsim did not start"
export ORU_SIM_SPEED=15   # AgentX ping every second: main-loop passes without traffic
h_start_master
copy=$ORU_HOST_ROOT/simdata/revproxy
marker=$ORU_HOST_ROOT/opt/orud/tmp/tevirevrunning.text
h_start revsink python3 "$SINK" listen "$ORU_HOST_ROOT/opt/orud/sockets/agentx/tevid" "$copy"
h_wait_for 10 test -S "$ORU_HOST_ROOT/opt/orud/sockets/agentx/tevid" || fail "no sink socket"
touch "$marker"

connects() { grep -c "^connect" "$copy.events" 2>/dev/null || echo 0; }
lines() { grep -cF -- "$1" "$ORU_HOST_ROOT/var/log/syslog.log" 2>/dev/null || echo 0; }
notifies() { python3 "$SINK" compare "$ORU_HOST_ROOT/simdata/logs/snmpd-debug.log" "$copy" 2>/dev/null; }
notifies_at_least() { local n; n=$(notifies) && [ "$n" -ge "$1" ]; }
connects_are() { [ "$(connects)" = "$1" ]; }

# Marker present at start: the coldStart reaches the master and the reverse proxy alike.
h_start orud "$ORUD"
h_wait_for 30 grep -q "1.3.6.1.6.3.1.1.5.1.*61428.11.2.2.4.0.25" "$ORU_HOST_ROOT/simdata/logs/traps.log" || fail "no coldStart of orud"
h_wait_for 10 test -s "$copy" || fail "nothing written to the reverse proxy"
# The coldStart, and whatever the profile's hardware raises at start (a drive failed from the
# start), each copied as the master got it.
h_wait_for 10 notifies_at_least 1 || fail "copies differ: $(python3 "$SINK" compare "$ORU_HOST_ROOT/simdata/logs/snmpd-debug.log" "$copy" 2>&1)"
[ "$(lines "Connected to TEVI Reverse Proxy.")" = 1 ] || fail "connect lines"

# Marker removed: closed on the next pass, one disconnect line however many passes follow.
rm -f "$marker"
h_wait_for 20 grep -q "^disconnect" "$copy.events" || fail "link not closed"
sleep 3
[ "$(lines "orud: Disconnected from TEVI Reverse Proxy.")" = 1 ] || fail "disconnect lines: $(lines "Disconnected")"

# Marker back: connected again on a following pass.
touch "$marker"
h_wait_for 20 connects_are 2 || fail "no reconnect"
[ "$(lines "Connected to TEVI Reverse Proxy.")" = 2 ] || fail "reconnect lines"
h_stop orud
[ "$H_STATUS" = 0 ] || fail "status after SIGTERM: $H_STATUS"

# A second agent run with the test trap on: its coldStart and test traps are copied as well,
# and the copies still match the master's byte for byte.
"$ZARNSIM" ctl --root "$ORU_HOST_ROOT" --wait 10 set-var ZMHVM8 u32:60 >/dev/null || fail "set ZMHVM8"
first=$(notifies) || fail "copies differ after the first run"
h_start orud "$ORUD"
h_wait_for 30 notifies_at_least $((first + 3)) || fail "second run: $(python3 "$SINK" compare "$ORU_HOST_ROOT/simdata/logs/snmpd-debug.log" "$copy" 2>&1)"
h_stop orud
[ "$H_STATUS" = 0 ] || fail "status after SIGTERM: $H_STATUS"
grep -q "61428.0.11003" "$ORU_HOST_ROOT/simdata/logs/traps.log" || fail "no test trap at the master"
echo "reverse-proxy link: ok"
