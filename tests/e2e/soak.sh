# Soak: walks and agent reconnects through the whole chain with every daemon running, the
# descriptors and resident memory of each daemon measured after a warm-up and at the end, and
# their growth bounded. Short by default (scripts/test); scripts/soak runs the full one:
#   ORU_SOAK_WALKS (400), ORU_SOAK_SESSIONS (100: AgentX sessions opened and closed through
#   tevid), ORU_SOAK_AGENT_RECONNECTS (3: orud's own session cut and reconnected),
#   ORU_SOAK_FD_GROWTH (2 descriptors), ORU_SOAK_RSS_GROWTH_KB (6144).
source "$(dirname "$0")/../lib/harness.sh"

WALKS=${ORU_SOAK_WALKS:-400}
SESSIONS=${ORU_SOAK_SESSIONS:-100}
AGENT_RECONNECTS=${ORU_SOAK_AGENT_RECONNECTS:-3}
FD_GROWTH=${ORU_SOAK_FD_GROWTH:-2}
RSS_GROWTH=${ORU_SOAK_RSS_GROWTH_KB:-6144}
# Memory a sanitizer build keeps for freed blocks is bounded, so that the growth seen is the
# programs' own.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}:quarantine_size_mb=4:thread_local_quarantine_size_kb=64

h_mkroot
export ORU_SIM_SPEED=20
ROOT=$ORU_HOST_ROOT
SYSLOG=$ROOT/var/log/syslog.log
SOCK=$ROOT/opt/orud/sockets/agentx/bmc
HOST_NODE_NAME=.1.3.6.1.4.1.61428.11.2.2.12.0

orud_answers() {
  h_snmp snmpget "$HOST_NODE_NAME" 2>/dev/null | grep -qxF "$HOST_NODE_NAME = STRING: \"$(h_uname nodename)\""
}
count() { grep -cF -- "$1" "$SYSLOG" 2>/dev/null; }
children() { sed -n 's/.*orud\[\([0-9]*\)\]: BMC Proxy Connected\./\1/p' "$SYSLOG"; }
# The connection children alive (orud's, once the sessions are over).
live_children() {
  local p
  local tevid listener
  tevid=$(h_bin tevid) listener=$(h_pid tevid)
  # A logged id may belong to another program by now (ids wrap): only tevid processes count.
  for p in $(children); do
    [ "$p" != "$listener" ] && h_ours "$p" && [ "$(readlink "/proc/$p/exe")" -ef "$tevid" ] && echo "$p"
  done
}
rev_child() { sed -n 's/.*orud\[\([0-9]*\)\]: TEVID Reverse Proxy Connected\./\1/p' "$SYSLOG" | tail -1; }
connected() { h_zarnsim_ctl status | grep -q "^revproxy.channel.[0-9]* connected"; }
master_pid() { h_zarnsim_ctl status | awk '$1 == "master.snmpd" { for (i = 2; i < NF; i++) if ($i == "pid") print $(i + 1) }'; }

# walks N SUBTREE: N walks, each complete and free of errors; prints the failures.
walks() {
  local i out bad=0
  for i in $(seq "$1"); do
    if ! out=$(h_snmp snmpwalk "$2" 2>&1) || grep -qiE "genErr|Error in packet|Timeout|No Such" <<<"$out" ||
       [ -z "$out" ]; then
      bad=$((bad + 1))
      [ "$bad" -le 3 ] && h_log "walk $i of $2: $(tail -1 <<<"$out")"
    fi
  done
  echo "$bad"
}
# The walk mix: a small subtree three times in four, the whole host arc every 50th walk.
run_walks() {
  local n=$1 big=$(( $1 / 50 )) bad
  bad=$(( $(walks $(( (n - big) / 2 )) .1.3.6.1.4.1.61428.11.2.2) + $(walks $(( (n - big) - (n - big) / 2 )) .1.3.6.1.4.1.61428.11.1) ))
  [ "$big" -gt 0 ] && bad=$(( bad + $(walks "$big" .1.3.6.1.4.1.61428.11) ))
  echo "$bad"
}

h_start_zarnsim
h_zarnsim_ctl set-var ZMHVM6 u8:1 >/dev/null || fail "reverse mode on"
HP=$(h_free_port)
export ORU_SIM_HOST_TRAP_PORT=$HP
pid=$(oru_start_host_trapd "$ROOT" "$HP") || fail "host snmptrapd"
H_PIDS+=("$pid")
h_start tevid_rev "$(h_bin tevid_rev)"
h_wait_for 20 connected || fail "reverse channel not connected"
h_start tevid "$(h_bin tevid)"
h_wait_for 10 test -S "$SOCK" || fail "tevid does not listen"
h_start orud "$(h_bin orud)"
h_start kelnd "$(h_bin kelnd)"
h_wait_for 60 orud_answers || fail "orud does not answer"
h_wait_for 60 h_orud_initialised || fail "orud did not finish its start-up"
h_wait_for 20 test -n '"$(rev_child)"' || true

# The daemons measured: "name pid" lines.
daemons() {
  echo "zarnsim $(h_pid zarnsim)"
  echo "master-snmpd $(master_pid)"
  echo "tevid $(h_pid tevid)"
  echo "orud $(h_pid orud)"
  echo "kelnd $(h_pid kelnd)"
  echo "tevid_rev $(h_pid tevid_rev)"
  [ -n "$(rev_child)" ] && echo "tevid_rev-child $(rev_child)"
}
# "name fds rss_kb" per daemon.
measure() {
  local name pid
  while read -r name pid; do
    [ -d "/proc/$pid" ] || fail "$name ($pid) does not run"
    echo "$name $(ls "/proc/$pid/fd" | wc -l) $(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")"
  done < <(daemons)
}

# Warm-up: a tenth of the work, so that caches and allocator pools are filled.
bad=$(run_walks $(( WALKS / 10 )))
python3 "$H_SRC/tests/lib/agentx_session.py" "$SOCK" $(( SESSIONS / 10 + 1 )) >/dev/null || fail "warm-up sessions"
[ "$bad" = 0 ] || fail "$bad walks failed during the warm-up"
sleep 1
before=$(measure)
daemons > "$ROOT/simdata/soak.daemons"

# The soak: walks in two streams, AgentX sessions beside them, then orud's reconnects.
rest=$(( WALKS - WALKS / 10 ))
run_walks $(( rest / 2 )) > "$ROOT/simdata/soak.walks1" &
w1=$!
run_walks $(( rest - rest / 2 )) > "$ROOT/simdata/soak.walks2" &
w2=$!
python3 "$H_SRC/tests/lib/agentx_session.py" "$SOCK" "$SESSIONS" > "$ROOT/simdata/soak.sessions" 2>&1 &
ss=$!
wait "$w1" "$w2"
wait "$ss" || fail "AgentX sessions: $(cat "$ROOT/simdata/soak.sessions")"
bad=$(( $(cat "$ROOT/simdata/soak.walks1") + $(cat "$ROOT/simdata/soak.walks2") ))
[ "$bad" = 0 ] || fail "$bad of $rest walks failed"
[ "$(cat "$ROOT/simdata/soak.sessions")" = "$SESSIONS" ] || fail "sessions: $(cat "$ROOT/simdata/soak.sessions")"
for i in $(seq "$AGENT_RECONNECTS"); do
  n=$(count "AgentX subagent connected")
  c=$(live_children)
  [ -n "$c" ] || fail "no live connection child"
  # shellcheck disable=SC2086
  kill -9 $c
  h_wait_for 30 eval '[ "$(count "AgentX subagent connected")" -gt '"$n"' ]' || fail "orud reconnect $i"
  h_wait_for 30 orud_answers || fail "orud does not answer after reconnect $i"
done
bad=$(walks 5 .1.3.6.1.4.1.61428.11)
[ "$bad" = 0 ] || fail "walks after the reconnects"
# Only orud's own connection child is left of all those sessions and reconnects.
h_wait_for 20 eval '[ "$(live_children | wc -l)" = 1 ]' \
  || fail "connection children left: $(for p in $(live_children); do echo "$p: $(tr '\0' ' ' < /proc/$p/cmdline) $(ls -l /proc/$p/fd 2>/dev/null | grep -c socket) sockets;"; done)"
sleep 1
after=$(measure)
daemons | diff -q - "$ROOT/simdata/soak.daemons" >/dev/null || fail "a daemon was replaced: $(daemons)"

h_log "soak: $WALKS walks, $SESSIONS sessions, $AGENT_RECONNECTS agent reconnects"
h_log "daemon            fds before/after   RSS kB before/after"
grow=
while read -r name fds rss && read -r _ fds2 rss2 <&3; do
  h_log "$(printf '%-17s %4s / %-4s        %7s / %-7s' "$name" "$fds" "$fds2" "$rss" "$rss2")"
  [ "$fds2" -le $(( fds + FD_GROWTH )) ] || grow="$grow $name: descriptors $fds -> $fds2;"
  [ "$rss2" -le $(( rss + RSS_GROWTH )) ] || grow="$grow $name: RSS $rss -> $rss2 kB;"
done < <(echo "$before") 3< <(echo "$after")
[ -z "$grow" ] || fail "growth beyond the bounds:$grow"
echo "soak: ok"
