# A processor reset while the reverse proxy waits for the answers to its hello: the proxy takes
# the hang-up as the end of that channel, closes it and opens a new one after its pauses, so it
# is connected again within the reset pause plus 20 s (not after three more attempts on the dead
# channel), and a notification of the processor sent then reaches each host target once.
source "$(dirname "$0")/../lib/harness.sh"

h_mkroot
export ORU_SIM_SPEED=10
ROOT=$ORU_HOST_ROOT
SYSLOG=$ROOT/var/log/syslog.log
HOST_TRAPS=$ROOT/simdata/logs/host-traps.log
ZLOG=$ROOT/simdata/logs/zarnsim.log
connections() { grep -c "BMC Reverse Proxy Connected." "$SYSLOG" 2>/dev/null || true; }
unanswered() { grep -c "reverse proxy hello (0 answers)" "$ZLOG" 2>/dev/null || true; }

h_start_zarnsim
h_zarnsim_ctl set-var ZMHVM6 u8:1 >/dev/null || fail "reverse mode on"
h_start_host_trapd
h_start tevid_rev "$(h_bin tevid_rev)"
h_wait_for 20 eval '[ "$(connections)" -ge 1 ]' || fail "reverse channel not connected"

# The processor leaves the next hellos unanswered; a reset sends the proxy into one.
h_zarnsim_ctl rev-hello 0 >/dev/null || fail "rev-hello 0"
h_zarnsim_ctl reset >/dev/null || fail "ctl reset"
h_wait_for 30 eval '[ "$(unanswered)" -ge 1 ]' || fail "no unanswered hello after the reset"
# A reset during that hello, the processor answering again.
h_zarnsim_ctl rev-hello 2 >/dev/null || fail "rev-hello 2"
n=$(connections)
start=$(h_sim_now)
h_zarnsim_ctl reset >/dev/null || fail "second ctl reset"
h_wait_for 20 eval '[ "$(connections)" -gt '"$n"' ]' || fail "not connected again"
took=$(awk -v s="$start" -v n="$(h_sim_now)" 'BEGIN { printf "%.1f", n - s }')
h_log "connected again $took s after the reset"
awk -v t="$took" 'BEGIN { exit !(t <= 110) }' || fail "connected again only $took s after the reset"

# A processor notification now reaches each host target once.
h_zarnsim_ctl rev-notify 1.3.6.1.4.1.61428.0.16028 >/dev/null || fail "rev-notify"
h_wait_for 10 grep -q "specific .\{0,1\}16028 " "$HOST_TRAPS" || fail "the notification did not reach the host"
sleep 2
targets=$(grep "specific .\{0,1\}16028 " "$HOST_TRAPS" | sed -n 's/.*->\(\[[^]]*\]\):.*/\1/p' | sort | uniq -c)
h_log "host targets: $(echo $targets)"
echo "$targets" | awk '$1 != 1 { exit 1 }' || fail "not once at each target: $(echo $targets)"
echo "reverse hello across a reset: ok"
