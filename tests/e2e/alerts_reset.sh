# Notifications raised while the management processor resets: the test trap every 20 s, a
# processor reset (`ctl reset`) in between. Once the agent is registered again, the processor's
# trap receiver holds every test trap raised during the reset, in the order raised, none twice;
# in reverse mode the host's target holds each exactly once as well.
source "$(dirname "$0")/../lib/harness.sh"

h_mkroot
export ORU_SIM_SPEED=10
ROOT=$ORU_HOST_ROOT
HOST_TRAPS=$ROOT/simdata/logs/host-traps.log
connected() { h_zarnsim_ctl status | grep -q "^revproxy.channel.[0-9]* connected"; }
resets() { h_zarnsim_ctl status | sed -n 's/^resets //p'; }

# The raising times (sysUpTime, ticks) of the test traps each receiver holds, in arrival order.
proc_ticks() {
  grep "61428.0.11003" "$H_TRAPS_LOG" 2>/dev/null | sed -n 's/.*1\.3\.6\.1\.2\.1\.1\.3\.0 = Timeticks: (\([0-9]*\)).*/\1/p'
}
host_ticks() {
  grep "specific .\{0,1\}11003 " "$HOST_TRAPS" 2>/dev/null | grep -F -e "$1" | sed -n 's/.* uptime \([0-9]*\) .*/\1/p'
}
# in_order NAME TICKS...: strictly increasing: in the order raised, none twice.
in_order() {
  local name=$1; shift
  awk 'BEGIN { for (i = 2; i < ARGC; i++) if (ARGV[i] <= ARGV[i - 1]) exit 1 }' "$@" \
    || fail "$name: not in order or twice: $(echo "$@")"
}
now() { date +%s.%N; }
# Agent ticks (hundredths of a second since its start) at a real time.
ticks_at() { awk -v t="$1" -v s="$T0" 'BEGIN { printf "%d", (t - s) * 100 }'; }
registrations() { grep -c "orud\[[0-9]*\]: NET-SNMP version .* AgentX subagent connected" "$ROOT/var/log/syslog.log"; }

h_start_zarnsim
h_zarnsim_ctl set-var ZMHVM6 u8:1 >/dev/null || fail "reverse mode on"
h_zarnsim_ctl set-var ZMHVM8 u32:20 >/dev/null || fail "test trap interval"
h_start_host_trapd
h_start tevid_rev "$(h_bin tevid_rev)"
h_wait_for 20 connected || fail "reverse channel not connected"
h_start tevid "$(h_bin tevid)"
h_wait_for 10 test -S "$ROOT/opt/orud/sockets/agentx/bmc" || fail "tevid does not listen"
T0=$(now)
h_start orud "$(h_bin orud)"
h_wait_for 60 h_orud_initialised || fail "orud did not finish its start-up"
h_wait_for 30 eval '[ "$(proc_ticks | wc -l)" -ge 2 ]' || fail "no test traps before the reset"

n=$(resets)
regs=$(registrations)
h_zarnsim_ctl reset >/dev/null || fail "ctl reset"
[ "$(resets)" = $((n + 1)) ] || fail "reset not counted"
# From here on nothing reaches the processor until the agent is registered again.
h_wait_for 40 h_syslog_has "Detected Zarn Reset." || fail "reset not detected"
LAST=$(proc_ticks | tail -n 1)
# The proxy's reset pause is 90 s; the agent registers again after it.
h_wait_for 60 eval '[ "$(registrations)" -gt '"$regs"' ]' || fail "orud did not register again"
TB=$(now)
after=$(proc_ticks | wc -l)
h_wait_for 30 eval '[ "$(proc_ticks | wc -l)" -ge $((after + 2)) ]' || fail "no test traps after the reset"
sleep 3  # anything sent twice would be here by now

# Raised while the master could not be reached, and delivered afterwards.
h_log "test traps at the processor (ticks): $(echo $(proc_ticks)); the last before the reset $LAST, registered again at $(ticks_at "$TB")"
during=$(proc_ticks | awk -v a="$LAST" -v b="$(ticks_at "$TB")" '$1 > a && $1 < b' | wc -l)
[ "$during" -ge 1 ] || fail "no test trap raised during the reset reached the processor: $(echo $(proc_ticks))"
in_order "processor" $(proc_ticks)
# The host's targets (all on the receiver's port) hold the same notifications, each once.
targets=$(grep "specific .\{0,1\}11003 " "$HOST_TRAPS" | sed -n 's/.*->\(\[[^]]*\]\):.*/\1/p' | sort -u)
[ -n "$targets" ] || fail "no test trap at the host's targets"
for t in $targets; do
  in_order "host target $t" $(host_ticks "->$t:")
  [ "$(echo $(host_ticks "->$t:"))" = "$(echo $(proc_ticks))" ] \
    || fail "host target $t: $(echo $(host_ticks "->$t:")), processor: $(echo $(proc_ticks))"
done
h_stop orud
[ "$H_STATUS" = 0 ] || fail "orud status $H_STATUS"
echo "alerts across a reset: ok"
