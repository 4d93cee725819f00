# A lost link is back in seconds: after the forward proxy's connection child is killed, and
# after the processor's master agent restarts, orud registers again at once (not at its next
# 15-s ping) and a scalar answers within 3 s of the master answering again. Each registration
# goes to the master once: no "registering pdu failed" on any reconnect.
source "$(dirname "$0")/../lib/harness.sh"

h_mkroot
export ORU_SIM_SPEED=1  # the ping at its real 15 s, so only the reconnect can be this quick
SYSLOG=$ORU_HOST_ROOT/var/log/syslog.log
SCALAR=.1.3.6.1.4.1.61428.11.1.1.0
scalar_answers() { h_snmp snmpget -t 0.5 -r 0 "$SCALAR" 2>/dev/null | grep -q "^$SCALAR = INTEGER: "; }
master_answers() { h_snmp snmpget -t 0.2 -r 0 .1.3.6.1.2.1.1.3.0 2>/dev/null | grep -q Timeticks; }
now() { date +%s.%N; }
# Waits (up to 10 s) for a check; prints the seconds it took since t0.
seconds_until() {
  local t0=$1 i; shift
  for i in $(seq 200); do "$@" && break; sleep 0.05; done
  "$@" || return 1
  awk -v a="$(now)" -v b="$t0" 'BEGIN { printf "%.2f", a - b }'
}
within() { awk -v d="$1" -v lim="$2" 'BEGIN { exit !(d <= lim) }'; }
children() { sed -n 's/.*orud\[\([0-9]*\)\]: BMC Proxy Connected\./\1/p' "$SYSLOG"; }

h_start_zarnsim
h_start tevid "$(h_bin tevid)"
h_wait_for 10 test -S "$ORU_HOST_ROOT/opt/orud/sockets/agentx/bmc" || fail "tevid does not listen"
h_start orud "$(h_bin orud)"
h_wait_for 60 scalar_answers || fail "orud does not answer"
h_wait_for 60 h_orud_initialised || fail "orud did not finish its start-up"

for round in 1 2; do
  child=$(children | tail -1)
  t0=$(now)
  h_ours "$child" && kill -9 "$child"
  d=$(seconds_until "$t0" scalar_answers) || fail "round $round: no answer after the child was killed"
  h_log "round $round: proxy child killed, scalar answers $d s later"
  within "$d" 3 || fail "round $round: $d s after the child was killed"
  [ "$(children | tail -1)" != "$child" ] || fail "round $round: no new connection child"

  h_zarnsim_ctl master-kill snmpd || fail "ctl master-kill"
  t0=$(now)
  h_wait_for 10 eval '! master_answers' 2>/dev/null || true
  m=$(seconds_until "$t0" master_answers) || fail "round $round: the master does not answer again"
  t1=$(now)
  d=$(seconds_until "$t1" scalar_answers) || fail "round $round: no answer after the master's restart"
  h_log "round $round: master answers again after $m s, the scalar $d s after that"
  within "$d" 3 || fail "round $round: $d s after the master answered again"
done
h_syslog_has "registering pdu failed" && fail "a registration refused: $(grep 'registering pdu failed' "$SYSLOG" | head -3)"
h_ours "$(h_pid orud)" || fail "orud ended"
echo "agentx reconnect: ok"
