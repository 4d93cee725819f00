# An idle agent (no SNMP request after its start-up) raises the NIC traps on time: the main
# loop's wait ends when the next status check is due, not only when the master writes. A link
# set down with the host-state command gives 18012 within 32 simulated seconds, up again 18011
# within 32. At rest it does not spin.
# profiles: any
source "$(dirname "$0")/../lib/harness.sh"

h_mkroot "${ORU_TEST_PROFILE:-default}"
export ORU_SIM_SPEED=5
STATE=$ORU_HOST_ROOT/simdata/state/nic
value() { sed -n "s/^$2=//p" "$STATE/$1" | tail -n 1; }
UP=
for f in $(ls "$STATE" | sort -V); do
  case $f in *.log|*.tmp|.*) continue ;; esac
  [ "$(value "$f" link)" = up ] && { UP=$f; break; }
done
[ -n "$UP" ] || fail "profile needs a NIC that is up at start"

h_start_zarnsim
h_start tevid "$(h_bin tevid)"
h_wait_for 10 test -S "$ORU_HOST_ROOT/opt/orud/sockets/agentx/bmc" || fail "tevid does not listen"
h_start orud "$(h_bin orud)"
h_wait_for 60 h_orud_initialised || fail "orud did not finish its start-up"
h_wait_for 30 grep -q "1.3.6.1.6.3.1.1.5.1.*61428.11.2.2.4.0.25" "$H_TRAPS_LOG" || fail "no coldStart of orud"
# Past the first link checks of the start-up.
sleep 8

# At rest orud waits in its event loop: over 5 s it uses a small share of one CPU, not all of
# it (a wait that returns at once makes a busy loop).
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
OPID=$(h_pid orud)
t0=$(cpu_ticks "$OPID") w0=$(date +%s.%N)
sleep 5
t1=$(cpu_ticks "$OPID") w1=$(date +%s.%N)
share=$(awk -v a="$t0" -v b="$t1" -v s="$w0" -v e="$w1" -v hz="$(getconf CLK_TCK)" \
  'BEGIN { printf "%.2f", (b - a) / hz / (e - s) }')
h_log "orud at rest: $share of a CPU"
awk -v x="$share" 'BEGIN { exit !(x < 0.25) }' || fail "orud at rest uses $share of a CPU (a busy loop)"

count() { grep -c "61428.0.$1" "$H_TRAPS_LOG" 2>/dev/null || true; }
# wait_trap CODE SECONDS: the trap arrives within SECONDS of the suite's clock (no requests).
wait_trap() {
  local code=$1 limit=$2 start n
  start=$(h_sim_now)
  n=$(count "$code")
  while [ "$(count "$code")" = "$n" ]; do
    awk -v s="$start" -v now="$(h_sim_now)" -v l="$limit" 'BEGIN { exit !(now - s > l) }' && return 1
    sleep 0.2
  done
  h_log "trap $code after $(awk -v s="$start" -v now="$(h_sim_now)" 'BEGIN { printf "%.1f", now - s }') s"
}

for step in "down 18012" "up 18011"; do
  set -- $step
  h_host set nic "$UP" "link=$1" || fail "host set link=$1"
  wait_trap "$2" 32 || fail "no $2 within 32 s of link=$1 on an idle agent"
done
echo "alerts on an idle agent: ok"
