# What the processor asks of the forward proxy by itself: log texts, shutdown, reboot and abort
# requests; and the host-configuration notification a socket client passes through.
# profiles: any
source "$(dirname "$0")/../lib/harness.sh"

h_mkroot
export ORU_SIM_SPEED=5
SOCK=$ORU_HOST_ROOT/opt/orud/sockets/agentx/bmc
POWER=$ORU_HOST_ROOT/simdata/power.log
ZLOG=$ORU_HOST_ROOT/simdata/logs/zarnsim.log

traced() { [ "$(id -u)" != 0 ] || h_syslog_has "$1"; }
gone() { ! kill -0 "$1" 2>/dev/null; }
no_sessions() { ! h_zarnsim_ctl proxy-sessions | grep -q '^proxy.channel'; }
connects_at_least() {
  [ "$(grep -c 'AgentX subagent connected' "$ORU_HOST_ROOT/var/log/syslog.log")" -ge "$1" ]
}
acks_are() { h_zarnsim_ctl proxy-sessions | grep -qx "proxy.acks log $1 shutdown $2"; }
# "at" time of the power log's last line, in simulated seconds.
power_at() { sed -n 's/.* at=//p' "$POWER" | tail -1; }
# a - b >= lo and < hi (simulated seconds, fractional).
within() { awk -v a="$1" -v b="$2" -v lo="$3" -v hi="$4" 'BEGIN { d = a - b; exit !(d >= lo && d < hi) }'; }
# At least the given simulated seconds have passed since t.
passed_since() { within "$(h_sim_now)" "$1" "$2" 1000000000; }

touch "$ORU_HOST_ROOT/tmp/tevid.text"
h_start_zarnsim
h_start tevid "$(h_bin tevid)"
h_wait_for 10 test -S "$SOCK" || fail "tevid does not listen"

# A socket client passes a host configuration change notification (EH_ACTION_SEND) through;
# the processor's EH_ACTION_RESPONSE stays with the proxy.
cat > "$ORU_HOST_ROOT/simdata/eh_client.py" <<'PY'
import socket, struct, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect(sys.argv[1])
s.sendall(struct.pack("<HHHH", 264, 0xDEAD, 0x0096, 13) + sys.argv[2].encode().ljust(256, b"\0"))
print("received", len(s.recv(4096)), flush=True)
PY
h_start eh_client python3 "$ORU_HOST_ROOT/simdata/eh_client.py" "$SOCK" "vmk0 address changed"
h_wait_for 10 grep -q "channel 15: host configuration change: vmk0 address changed" "$ZLOG" \
  || fail "the processor did not get the EH_ACTION_SEND"
h_wait_for 10 traced "Received EH_ACTION_RESPONSE. command status code is [0x0000]." \
  || fail "no EH_ACTION_RESPONSE at the proxy"
traced "proxy_socket: after bmc_send for EH Action Send." || fail "no EH trace"
h_stop eh_client TERM
h_wait_for 10 grep -q "channel 15: forward proxy farewell" "$ZLOG" || fail "no farewell"

h_start orud "$(h_bin orud)"
h_wait_for 30 h_syslog_has "AgentX subagent connected" || fail "orud did not connect"

# Log texts go to the host's system log, at most as long as their length field says and as
# the packet carries; each is acknowledged.
h_zarnsim_ctl proxy-log "Fan 3 failed" >/dev/null || fail "ctl proxy-log"
h_wait_for 10 h_syslog_has "tevid: Fan 3 failed" || fail "log text not in the system log"
h_zarnsim_ctl proxy-log --len 5 "Power supply 2 lost" >/dev/null || fail "ctl proxy-log --len"
h_zarnsim_ctl proxy-log --len 300 "Memory ok" >/dev/null || fail "ctl proxy-log --len"
h_wait_for 10 h_syslog_has "tevid: Memory ok" || fail "long length field: text not logged"
grep -q "tevid: Power\$" "$ORU_HOST_ROOT/var/log/syslog.log" || fail "length field not applied"
h_syslog_has "Power supply" && fail "text beyond the length field logged"
h_wait_for 10 acks_are 3 0 || fail "log texts not acknowledged: $(h_zarnsim_ctl proxy-sessions)"

# Shutdown with action 0 and delay 12: announced, and the host powers off 15 seconds later.
t0=$(h_sim_now)
h_zarnsim_ctl proxy-shutdown 12 fan failure >/dev/null || fail "ctl proxy-shutdown"
h_wait_for 10 h_syslog_has "System will shutdown in 12 seconds due to fan failure." \
  || fail "no shutdown announcement"
h_wait_for 10 h_syslog_has "Shutdown timer started." || fail "timer not started"
h_wait_for 20 test -s "$POWER" || fail "poweroff did not run"
[ "$(cat "$POWER" | wc -l)" = 1 ] && grep -q "^poweroff at=" "$POWER" || fail "power log: $(cat "$POWER")"
within "$(power_at)" "$t0" 15 25 || fail "poweroff $(power_at) not 15 s after $t0"
h_syslog_has "The host is being shutdown due to fan failure." || fail "no shutdown message"
traced "do_shutdown: system command returns [0]" || fail "no command status"
acks_are 3 1 || fail "shutdown request not acknowledged"

# Abort without a timer: nothing to terminate.
h_zarnsim_ctl proxy-abort nothing pending >/dev/null || fail "ctl proxy-abort"
h_wait_for 10 h_syslog_has "Shutdown due to nothing pending has been Aborted." || fail "no abort"
traced "Shutdown timer PID is 0.  Nothing to terminate." || fail "no nothing-to-terminate trace"

# A reboot request, then an abort: the timer is killed and the host keeps running.
: >"$POWER"
t0=$(h_sim_now)
h_zarnsim_ctl proxy-reboot 20 firmware update >/dev/null || fail "ctl proxy-reboot"
h_wait_for 10 h_syslog_has "System will reboot in 20 seconds due to firmware update." \
  || fail "no reboot announcement"
h_zarnsim_ctl proxy-abort operator >/dev/null || fail "ctl proxy-abort"
h_wait_for 10 h_syslog_has "Terminating Shutdown timer ( PID [" || fail "timer not terminated"
timer=$(sed -n 's/.*Terminating Shutdown timer ( PID \[\([0-9]*\)\]).*/\1/p' \
  "$ORU_HOST_ROOT/var/log/syslog.log" | tail -1)
h_wait_for 5 gone "$timer" || fail "timer $timer still runs"
h_wait_for 30 passed_since "$t0" 30 || fail "the clock does not advance"
[ -s "$POWER" ] && fail "reboot ran after the abort: $(cat "$POWER")"

# Action bits 0 and 1 together: a reboot, not an abort.
h_zarnsim_ctl proxy-shutdown --action 3 0 both bits >/dev/null || fail "ctl proxy-shutdown --action"
h_wait_for 10 h_syslog_has "System will reboot in 0 seconds due to both bits." || fail "not a reboot"
h_wait_for 10 grep -q "^reboot at=" "$POWER" || fail "reboot did not run"
h_wait_for 10 acks_are 3 5 || fail "requests not all acknowledged: $(h_zarnsim_ctl proxy-sessions)"

# The processor leaves the hello on service 13 unanswered: the child says hello on service 0
# and carries everything there, through the processor's service 0.
h_stop orud TERM
h_wait_for 10 no_sessions || fail "the session did not end with orud"
h_zarnsim_ctl fault drop >/dev/null || fail "ctl fault drop"
h_start orud "$(h_bin orud)"
h_wait_for 60 connects_at_least 2 || fail "orud did not connect over service 0"
h_syslog_has "Failed: Timed out waiting for SNMP_HELLO response" || fail "no hello time-out"
h_zarnsim_ctl proxy-sessions | grep -q "^proxy.channel.15 svc 0 master connected" \
  || fail "no session on service 0: $(h_zarnsim_ctl proxy-sessions)"
h_zarnsim_ctl proxy-log "over service zero" >/dev/null || fail "ctl proxy-log"
h_wait_for 10 h_syslog_has "tevid: over service zero" || fail "log text over service 0"
echo "proxy requests: ok"
