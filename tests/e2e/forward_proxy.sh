# The forward proxy end to end: orud's AgentX session carried by tevid and zarnsim to the
# simulated processor's master agent; a second subagent answering the master's requests
# through the same socket; farewell when the agent ends; recovery after a processor reset.
# profiles: any
source "$(dirname "$0")/../lib/harness.sh"
TEVID=$(h_bin tevid)

# On an unsupported server: the message in the log and on standard output, exit status 0.
h_mkroot unsupported
touch "$ORU_HOST_ROOT/vmfs/devices/zarnio-d0ccb0"
h_start tevid "$TEVID"
h_wait_exit tevid 20
[ "$H_STATUS" = 0 ] || fail "unsupported server: status $H_STATUS"
h_syslog_has "kilo9 tevid: Server not supported." || fail "no not-supported message"
grep -qxF "kilo9 tevid:  Server not supported." "$ORU_HOST_ROOT/simdata/logs/tevid.log" \
  || fail "no not-supported line on standard output"
h_syslog_has "Supported Kilo9 server detected" && fail "went on starting"
[ -e "$ORU_HOST_ROOT/opt/orud/sockets/agentx/bmc" ] && fail "socket created"
rm -rf "$ORU_HOST_ROOT"

h_mkroot
export ORU_SIM_SPEED=20
ORUD=$(h_bin orud)
SUBAGENT_OID=1.3.6.1.4.1.61428.11.2.2.4.0.25
SOCK=$ORU_HOST_ROOT/opt/orud/sockets/agentx/bmc
SYSLOG=$ORU_HOST_ROOT/var/log/syslog.log
ZLOG=$ORU_HOST_ROOT/simdata/logs/zarnsim.log
HRSYSTEM_UPTIME=.1.3.6.1.2.1.25.1.1.0
HOST_NODE_NAME=.1.3.6.1.4.1.61428.11.2.2.12.0  # served by orud's host group

count() { grep -cF -- "$1" "$2" 2>/dev/null; }
# A trace line (the trace flags need root-owned files).
traced() { [ "$(id -u)" != 0 ] || h_syslog_has "$1"; }
# Process ids of the connection children, as they log "BMC Proxy Connected.".
children() { sed -n 's/.*orud\[\([0-9]*\)\]: BMC Proxy Connected\./\1/p' "$SYSLOG"; }
newest_child() { children | tail -1; }
# AgentX packets the master received or sent ("recv 1 ...": Open PDUs).
master_pdus() { python3 "$H_SRC/tests/lib/agentx_dump.py" "$ORU_HOST_ROOT/simdata/logs/snmpd-debug.log"; }
opens_from_orud() {
  master_pdus | grep -c "^recv 1 timeout=120 oid=$SUBAGENT_OID descr=ORU VMware AgentX sub-agent$"
}
opens_are() { [ "$(opens_from_orud)" = "$1" ]; }
connects_at_least() { [ "$(count "AgentX subagent connected" "$SYSLOG")" -ge "$1" ]; }
coldstarts_are() { [ "$(grep -c "1.3.6.1.6.3.1.1.5.1.*$SUBAGENT_OID" "$H_TRAPS_LOG")" = "$1" ]; }
gone() { ! kill -0 "$1" 2>/dev/null; }
# orud answers the processor's manager through the chain.
orud_answers() {
  h_snmp snmpget "$HOST_NODE_NAME" 2>/dev/null | grep -qxF "$HOST_NODE_NAME = STRING: \"$(h_uname nodename)\""
}

# Without the driver node: the message, exit status 0, no socket.
h_start tevid "$TEVID"
h_wait_exit tevid 10
[ "$H_STATUS" = 0 ] || fail "missing driver: status $H_STATUS"
h_syslog_has "tevid: ERROR: Missing zarn driver." || fail "no missing-driver message"
[ -e "$SOCK" ] && fail "socket created without the driver"

touch "$ORU_HOST_ROOT/tmp/tevid.text"
h_start_zarnsim --master-dump yes
h_start tevid "$TEVID"
h_wait_for 10 test -S "$SOCK" || fail "tevid does not listen on $SOCK"
h_syslog_has "tevid:  Supported Kilo9 server detected." || fail "no supported-server message"
traced "TEVI main forward mode:  Waiting for a connection..." || fail "no listener trace"

# The agent connects through the chain: its Open PDU reaches the processor's master, the
# master's answer comes back, coldStart reaches the processor's trap receiver, and the
# processor's manager gets orud's objects.
h_start orud "$ORUD"
h_wait_for 30 h_syslog_has "AgentX subagent connected" || fail "orud did not connect"
h_syslog_has "BMC Proxy Connected." || fail "no proxy connection"
opens_are 1 || fail "master did not receive orud's Open PDU: $(master_pdus | head -5)"
h_wait_for 20 grep -q "1.3.6.1.6.3.1.1.5.1.*$SUBAGENT_OID" "$H_TRAPS_LOG" \
  || fail "coldStart did not reach zarnsim's trap receiver"
h_zarnsim_ctl proxy-sessions | grep -q "^proxy.channel.15 svc 13 master connected" \
  || fail "no proxy session on channel 15: $(h_zarnsim_ctl proxy-sessions)"
h_wait_for 20 orud_answers || fail "orud's objects not served through the chain"
[ "$(h_snmp snmpwalk .1.3.6.1.4.1.61428.11 | grep -c '^.1.3.6.1.4.1.61428.11\.')" -ge 10 ] \
  || fail "walk of orud's host group: $(h_snmp snmpwalk .1.3.6.1.4.1.61428.11 | head -5)"
ORUD_CHILD=$(newest_child)

# A second subagent through the same socket serves hrSystem; the master's requests reach it
# through the next channel and its answers come back.
d=$ORU_HOST_ROOT/simdata/subagent
mkdir -p "$d"
cat > "$d/snmpd.conf" <<CONF
agentXSocket $SOCK
agentXPingInterval 1
CONF
SNMP_PERSISTENT_DIR=$d h_start subagent snmpd -f -C -c "$d/snmpd.conf" -X -m "" -I hr_system \
  -Lf "$ORU_HOST_ROOT/simdata/logs/subagent-snmpd.log" -p "$d/pid"
h_wait_for 20 h_snmp snmpget "$HRSYSTEM_UPTIME" || fail "hrSystem not served through the proxy"
walk=$(h_snmp snmpwalk .1) || fail "walk failed"
grep -qxF "$HOST_NODE_NAME = STRING: \"$(h_uname nodename)\"" <<<"$walk" || fail "walk lacks orud's objects"
grep -qxF ".1.3.6.1.2.1.1.5.0 = STRING: \"$(h_zconf ipv4.hostname)\"" <<<"$walk" || fail "no sysName in the walk"
[ "$(grep -c '^.1.3.6.1.2.1.25.1\.' <<<"$walk")" -ge 5 ] || fail "walk lacks the subagent's hrSystem"
h_zarnsim_ctl proxy-sessions | grep -q "^proxy.channel.14 svc 13 master connected" \
  || fail "no second proxy session"

# orud ends: its Close-PDU goes through, then the child says farewell and exits.
h_stop orud TERM
[ "$H_STATUS" = 0 ] || fail "orud status $H_STATUS"
h_wait_for 10 gone "$ORUD_CHILD" || fail "tevid child $ORUD_CHILD did not exit"
master_pdus | grep -q "^recv 2$" || fail "the master did not receive the Close-PDU"
grep -q "channel 15: forward proxy farewell" "$ZLOG" || fail "no farewell from channel 15"
traced "proxy_socket: Received AgentX close from socket.  Return -1." || fail "no close trace"
traced " go_bye_fwd" || fail "no farewell trace"

# A restarted agent gets a new child and a new session; killed, its child sees the hang-up.
h_start orud "$ORUD"
h_wait_for 30 connects_at_least 2 || fail "restarted orud did not connect"
h_wait_for 10 opens_are 2 || fail "no second Open PDU at the master"
h_wait_for 20 coldstarts_are 2 || fail "no second coldStart"
h_wait_for 20 orud_answers || fail "restarted orud does not answer"
ORUD_CHILD=$(newest_child)
h_stop orud KILL
h_wait_for 10 gone "$ORUD_CHILD" || fail "tevid child did not exit after the agent was killed"
traced " poll got POLLHUP. Exit tevid." || fail "no hang-up trace"
[ "$(count "forward proxy farewell" "$ZLOG")" -ge 2 ] || fail "no farewell after the hang-up"
h_snmp snmpget "$HRSYSTEM_UPTIME" >/dev/null || fail "the other session suffered"

# A processor reset during traffic: both children end, the agents reconnect through new
# children, and the answers come back.
h_start orud "$ORUD"
h_wait_for 30 connects_at_least 3 || fail "third orud did not connect"
# The reset comes once the agent has registered its groups: a link that ends while the library
# waits for a Register answer inside its registration callbacks makes it assert.
initialised_are() { [ "$(count "---- orud done with initialize..." "$SYSLOG")" -ge "$1" ]; }
h_wait_for 60 initialised_are 3 || fail "third orud did not finish its start-up"
before=$(children | wc -l)
old_children=$(children | tail -2)
( for _ in $(seq 40); do h_snmp snmpget "$HRSYSTEM_UPTIME" "$HOST_NODE_NAME" >/dev/null 2>&1; done ) &
traffic=$!
sleep 0.5
h_zarnsim_ctl reset || fail "ctl reset"
for pid in $old_children; do
  h_wait_for 30 gone "$pid" || fail "child $pid did not end after the reset"
done
h_syslog_has "Detected Zarn Reset." || fail "reset not detected"
h_wait_for 40 h_snmp snmpget "$HRSYSTEM_UPTIME" || fail "no answers after the reset"
h_wait_for 40 connects_at_least 4 || fail "orud did not reconnect after the reset"
h_wait_for 40 orud_answers || fail "orud does not answer after the reset"
# Each agent comes back in its own time: orud at once, the other at its next ping.
h_wait_for 40 eval '[ "$(children | wc -l)" -ge $((before + 2)) ]' || fail "no new children after the reset"
wait "$traffic"
h_zarnsim_ctl status | grep -q "^resets 1$" || fail "reset not counted"
echo "forward proxy: ok"
