# The processor's master agent dies (a fault: ctl master-kill): the simulator starts it again on
# the same port and AgentX socket, orud's ping finds its session gone, it opens a new one and
# registers again, and once the agent answers no request through the chain gets an error.
source "$(dirname "$0")/../lib/harness.sh"
h_mkroot
export ORU_SIM_SPEED=20
SYSLOG=$ORU_HOST_ROOT/var/log/syslog.log
HOST_NODE_NAME=.1.3.6.1.4.1.61428.11.2.2.12.0
orud_answers() {
  h_snmp snmpget "$HOST_NODE_NAME" 2>/dev/null | grep -qxF "$HOST_NODE_NAME = STRING: \"$(h_uname nodename)\""
}
master_field() { h_zarnsim_ctl status | awk -v k="master.$1" -v f="$2" '$1 == k { for (i = 2; i < NF; i++) if ($i == f) print $(i + 1) }'; }
master_running() { h_zarnsim_ctl status | grep -q "^master.snmpd running "; }
connects() { grep -c "AgentX subagent connected" "$SYSLOG" 2>/dev/null; }
# A walk of the agent's subtree that ends cleanly, with none of net-snmp's error reports.
clean_walk() {
  local out
  out=$(h_snmp snmpwalk .1.3.6.1.4.1.61428.11 2>&1) || { echo "$out" | tail -3; return 1; }
  if grep -qiE "genErr|Error in packet|Timeout|No Such" <<<"$out"; then echo "$out" | grep -iE "genErr|Error|Timeout|No Such" | head -3; return 1; fi
  [ "$(grep -c '^.1.3.6.1.4.1.61428.11\.' <<<"$out")" -ge 10 ] || { echo "short walk"; return 1; }
}

h_start_zarnsim
h_start tevid "$(h_bin tevid)"
h_wait_for 10 test -S "$ORU_HOST_ROOT/opt/orud/sockets/agentx/bmc" || fail "tevid does not listen"
h_start orud "$(h_bin orud)"
h_wait_for 30 orud_answers || fail "orud does not answer"
h_wait_for 60 h_orud_initialised || fail "orud did not finish its start-up"
clean_walk || fail "first walk"

for round in 1 2; do
  old=$(master_field snmpd pid)
  before=$(connects)
  h_zarnsim_ctl master-kill snmpd || fail "ctl master-kill"
  h_wait_for 10 eval '[ "$(master_field snmpd restarts)" = '$round' ]' || fail "master not restarted: $(h_zarnsim_ctl status | grep master)"
  h_wait_for 10 master_running || fail "master does not run again"
  [ "$(master_field snmpd pid)" != "$old" ] || fail "same master pid after the kill"
  h_wait_for 10 test -S "$ORU_HOST_ROOT/simdata/master/agentx" || fail "no AgentX socket again"
  # Ping interval (1 s at this speed) plus a reconnect, with room for a loaded machine.
  h_wait_for 30 orud_answers || fail "round $round: orud does not answer after the master's restart"
  [ "$(connects)" -gt "$before" ] || fail "round $round: orud did not register again"
  for _ in $(seq 10); do clean_walk || fail "round $round: walk after the agent answered again"; done
done
grep -q "proxy: master snmpd ended (signal 9); starting it again" "$ORU_HOST_ROOT/simdata/logs/zarnsim.log" \
  || fail "no restart in the simulator's log"

# The trap receiver is supervised the same way.
h_zarnsim_ctl master-kill snmptrapd || fail "ctl master-kill snmptrapd"
h_wait_for 10 eval '[ "$(master_field snmptrapd restarts)" = 1 ]' || fail "snmptrapd not restarted"
h_zarnsim_ctl master-kill nosuch 2>/dev/null && fail "master-kill of an unknown program"
echo "fault master: ok"
