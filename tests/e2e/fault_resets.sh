# Processor resets in the middle of traffic, with the whole suite running: during walks through
# the chain, during kelnd's start-up records and while the reverse proxy relays the processor's
# notifications. Every daemon keeps running and recovers by itself within its reset pauses:
# walks answer again, kelnd registers again and its records resume, the reverse channel is
# connected again and notifications reach the host's targets.
source "$(dirname "$0")/../lib/harness.sh"

h_mkroot
export ORU_SIM_SPEED=20
ROOT=$ORU_HOST_ROOT
SYSLOG=$ROOT/var/log/syslog.log
HOST_TRAPS=$ROOT/simdata/logs/host-traps.log
HOST_NODE_NAME=.1.3.6.1.4.1.61428.11.2.2.12.0

orud_answers() {
  h_snmp snmpget "$HOST_NODE_NAME" 2>/dev/null | grep -qxF "$HOST_NODE_NAME = STRING: \"$(h_uname nodename)\""
}
clean_walk() {
  local out
  out=$(h_snmp snmpwalk .1.3.6.1.4.1.61428.11 2>&1) || return 1
  ! grep -qiE "genErr|Error in packet|Timeout" <<<"$out" &&
    [ "$(grep -c '^.1.3.6.1.4.1.61428.11\.' <<<"$out")" -ge 10 ]
}
connected() { h_zarnsim_ctl status | grep -q "^revproxy.channel.[0-9]* connected"; }
keln() { h_zarnsim_ctl status | sed -n "s/^keln\.$1 //p"; }
dump() { ORU_SIM_BUILD=$H_BUILD "$H_SRC/oru-sim" keln --root "$ROOT"; }
records() { dump | grep -c "^#[0-9]* .* code $1 \"" || true; }
host_traps() { grep -c "specific .\{0,1\}$1 " "$HOST_TRAPS" 2>/dev/null; }
traps_grow() { [ "$(host_traps "$1")" -gt "$2" ]; }
alive() {
  local p
  for p in tevid orud kelnd tevid_rev; do
    h_ours "$(h_pid "$p")" || { echo "$p"; return 1; }
  done
}
resets() { h_zarnsim_ctl status | sed -n 's/^resets //p'; }
reset() {
  local n
  n=$(resets)
  h_zarnsim_ctl reset || fail "ctl reset"
  [ "$(resets)" = $((n + 1)) ] || fail "reset not counted"
}

h_start_zarnsim
h_zarnsim_ctl set-var ZMHVM6 u8:1 >/dev/null || fail "reverse mode on"
h_start_host_trapd
h_start tevid_rev "$(h_bin tevid_rev)"
h_wait_for 20 connected || fail "reverse channel not connected"
h_start tevid "$(h_bin tevid)"
h_wait_for 10 test -S "$ROOT/opt/orud/sockets/agentx/bmc" || fail "tevid does not listen"
h_start orud "$(h_bin orud)"
h_wait_for 30 orud_answers || fail "orud does not answer"
h_wait_for 60 h_orud_initialised || fail "orud did not finish its start-up"

# During kelnd's start-up records (services, drivers, software, one after another).
h_start kelnd "$(h_bin kelnd)"
h_wait_for 60 eval '[ "$(records 6)" -ge 1 ]' || fail "kelnd logs no service records"
regs=$(keln registrations)
infos=$(records 3)
reset
h_wait_for 60 eval '[ "$(keln registrations)" -gt '"$regs"' ]' || fail "kelnd did not register again"
h_wait_for 60 eval '[ "$(records 3)" -gt '"$infos"' ]' || fail "kelnd's records did not resume after the reset"
h_wait_for 60 eval 'dump | grep -q "code 7 \"Software\": Flags=0x0002"' || fail "no last software record after the reset"
alive >/dev/null || fail "$(alive) ended with the reset during records"

# During walks through the chain.
( for _ in $(seq 30); do h_snmp snmpwalk .1.3.6.1.4.1.61428.11 >/dev/null 2>&1; done ) &
walks=$!
sleep 1
reset
h_wait_for 40 orud_answers || fail "orud does not answer after the reset during walks"
wait "$walks"
for _ in 1 2 3; do clean_walk || fail "walk after recovering from the reset"; done
h_syslog_has "Detected Zarn Reset." || fail "reset not detected"

# While the reverse proxy relays the processor's notifications.
h_wait_for 40 connected || fail "reverse channel not back"
n=$(host_traps 18012)
( for _ in $(seq 20); do h_zarnsim_ctl rev-notify 1.3.6.1.4.1.61428.0.18012 >/dev/null 2>&1; sleep 0.1; done ) &
notes=$!
sleep 0.5
reset
wait "$notes"
h_wait_for 60 connected || fail "reverse channel not connected again after the reset"
m=$(host_traps 18012)
[ "$m" -gt "$n" ] || fail "no notification relayed before the reset"
h_zarnsim_ctl rev-notify 1.3.6.1.4.1.61428.0.18012 >/dev/null || fail "rev-notify"
h_wait_for 20 traps_grow 18012 "$m" || fail "notifications do not reach the host after the reset"
alive >/dev/null || fail "$(alive) ended with the resets"
h_wait_for 40 orud_answers || fail "orud does not answer after the last reset"
clean_walk || fail "walk after the last reset"
echo "fault resets: ok"
