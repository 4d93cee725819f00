# Host commands that misbehave: every command of the host (df, ps, vsish, localcli, uname, ...)
# prints nothing, garbage bytes, its output cut in the middle of a line, a 100,000-character
# line before its output, or never finishes. orud keeps answering walks through the chain (no
# error, its scalars there; with commands that never end, after their deadlines) and neither
# orud nor kelnd ends; no sanitizer report (the harness
# checks every program's log). Then the commands behave again and the rows come back.
source "$(dirname "$0")/../lib/harness.sh"

h_mkroot
# 60 s of the suite's clock (a command's deadline) are 1 real second.
export ORU_SIM_SPEED=60
ROOT=$ORU_HOST_ROOT
MODE=$ROOT/simdata/fault.mode
HOST_NODE_NAME=.1.3.6.1.4.1.61428.11.2.2.12.0

# Each command becomes a wrapper that runs the original unless a fault mode is set.
wrapped=0
for f in "$ROOT"/bin/* "$ROOT"/sbin/*; do
  case ${f##*/} in poweroff|reboot|*.orig) continue ;; esac
  [ -f "$f" ] && [ -x "$f" ] || continue
  mv "$f" "$f.orig"
  cat > "$f" <<SH
#!/bin/sh
orig="$f.orig"
case \$(cat "\$ORU_HOST_ROOT/simdata/fault.mode" 2>/dev/null) in
  empty) exit 0 ;;
  garbage) head -c 6000 /dev/urandom; exit 0 ;;
  truncated) "\$orig" "\$@" | head -c 700; exit 0 ;;
  long) awk 'BEGIN { while (n++ < 100000) printf "x"; print "" }'; "\$orig" "\$@"; exit ;;
  hang) exec sleep 1000 ;;
  *) exec "\$orig" "\$@" ;;
esac
SH
  chmod +x "$f"
  wrapped=$((wrapped + 1))
done
[ "$wrapped" -ge 3 ] || fail "only $wrapped host commands found"

orud_answers() {
  h_snmp snmpget "$HOST_NODE_NAME" 2>/dev/null | grep -q "^$HOST_NODE_NAME = STRING: "
}
# A walk of the agent's subtree that ends without error and holds the host scalars.
walk_ok() {
  local out
  out=$(h_snmp snmpwalk .1.3.6.1.4.1.61428.11 2>&1) || { echo "walk failed: $(tail -2 <<<"$out")"; return 1; }
  grep -qiE "genErr|Error in packet|Timeout" <<<"$out" && { echo "walk error: $(grep -iE 'genErr|Error|Timeout' <<<"$out" | head -2)"; return 1; }
  grep -q '^.1.3.6.1.4.1.61428.11.1.1.0 = INTEGER: 1$' <<<"$out" || { echo "no host scalars"; return 1; }
}
alive() { h_ours "$(h_pid orud)" && h_ours "$(h_pid kelnd)"; }

h_start_zarnsim
h_start tevid "$(h_bin tevid)"
h_wait_for 10 test -S "$ROOT/opt/orud/sockets/agentx/bmc" || fail "tevid does not listen"
h_start orud "$(h_bin orud)"
h_wait_for 60 orud_answers || fail "orud does not answer"
h_wait_for 60 h_orud_initialised || fail "orud did not finish its start-up"
h_start kelnd "$(h_bin kelnd)"
normal=$(h_snmp snmpwalk .1.3.6.1.4.1.61428.11 | wc -l)

# Answers of one scalar that needs no host command, waiting as long as the master does.
scalar_answers() {
  "snmpget" -m "" -v2c -c "$H_COMMUNITY" -On -t 8 -r 0 "127.0.0.1:$H_SNMP_PORT" .1.3.6.1.4.1.61428.11.1.1.0 2>/dev/null \
    | grep -q '^.1.3.6.1.4.1.61428.11.1.1.0 = INTEGER: 1$'
}

for mode in empty garbage truncated long; do
  echo "$mode" > "$MODE"
  # Two walks: the first may still show the rows read before the change.
  for _ in 1 2; do
    why=$(walk_ok) || fail "$mode: $why"
    sleep 1
  done
  alive || fail "$mode: a daemon ended"
done

# Commands that never end cost the agent one deadline each (killed, logged); a request whose
# loads run into several deadlines may time out at the master, but the agent goes on answering.
echo hang > "$MODE"
for _ in 1 2 3; do
  h_wait_for 30 scalar_answers || fail "hang: the agent does not answer"
  sleep 1
done
alive || fail "hang: a daemon ended"
h_syslog | grep -q 'orud\[[0-9]*\]: host command ".*" did not end within 60 seconds: killed' \
  || fail "hang: no command killed at its deadline"

rm -f "$MODE"
h_wait_for 30 eval '[ "$(h_snmp snmpwalk .1.3.6.1.4.1.61428.11 | wc -l)" -ge '"$normal"' ]' \
  || fail "rows did not come back: $(h_snmp snmpwalk .1.3.6.1.4.1.61428.11 | wc -l) of $normal"
alive || fail "a daemon ended"
echo "fault host commands: ok"
