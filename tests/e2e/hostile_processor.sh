# A processor that sends the forward proxy carrier packets whose AgentX bytes are no PDU:
# garbage, a payload_length past the packet's end, a PDU followed by bytes whose AgentX length
# lies, a payload_length out of bounds and a 64 KB datagram. tevid drops what is no whole PDU
# (one log line each), nothing of it reaches orud: a scalar answers within 2 s after each, no
# daemon is replaced and the link stays up.
source "$(dirname "$0")/../lib/harness.sh"

h_mkroot
export ORU_SIM_SPEED=20
SYSLOG=$ORU_HOST_ROOT/var/log/syslog.log
SCALAR=.1.3.6.1.4.1.61428.11.1.1.0
scalar_answers() { h_snmp snmpget -t 2 -r 0 "$SCALAR" 2>/dev/null | grep -q "^$SCALAR = INTEGER: "; }
count() { grep -cF -- "$1" "$SYSLOG" 2>/dev/null; }
inject() { h_zarnsim_ctl proxy-agentx "$@" >/dev/null || fail "ctl proxy-agentx $*"; }
# An AgentX header (little-endian): type, payload_length; then the payload's hex.
header() { printf '01%02x0000%s%s%s%s' "$1" 07000000 09000000 0b000000 "$(printf '%08x' "$2" | sed 's/\(..\)\(..\)\(..\)\(..\)/\4\3\2\1/')"; }
zeros() { printf '%0*d' $(($1 * 2)) 0; }

h_start_zarnsim
h_start tevid "$(h_bin tevid)"
h_wait_for 10 test -S "$ORU_HOST_ROOT/opt/orud/sockets/agentx/bmc" || fail "tevid does not listen"
h_start orud "$(h_bin orud)"
h_start kelnd "$(h_bin kelnd)"
h_wait_for 30 scalar_answers || fail "orud does not answer"
h_wait_for 60 h_orud_initialised || fail "orud did not finish its start-up"
pids=$(for p in zarnsim tevid orud kelnd; do h_pid "$p"; done)
links=$(count "AgentX subagent connected")
proxies=$(count "BMC Proxy Connected.")
dropped=$(count "bytes from Zarn dropped")

# name|arguments of proxy-agentx
CASES=(
  "garbage|$(printf 'a5%.0s' $(seq 64))"
  "payload_length past the packet's end|$(header 5 100)$(zeros 40)"
  "a Response, then bytes the AgentX length lies about|--agentx-len 2000 --size 2016 $(header 18 8)$(zeros 8)"
  "payload_length out of bounds|$(header 5 16777216)$(zeros 60)"
  "a 64 KB datagram|--size 65536 $(header 5 65500)$(zeros 100)"
  "a 64 KB datagram of bytes|--agentx-len 65520 --size 65536 $(printf 'ff%.0s' $(seq 200))"
)
for c in "${CASES[@]}"; do
  name=${c%%|*}
  # shellcheck disable=SC2086
  inject ${c#*|}
  scalar_answers || fail "no answer within 2 s after $name"
  h_log "$name: scalar answered"
done
# The four whose AgentX bytes the proxy framed each cost one line; the rest never got so far.
[ "$(count "bytes from Zarn dropped")" -ge $((dropped + 4)) ] || fail "drops not logged: $(grep dropped "$SYSLOG")"
[ "$(for p in zarnsim tevid orud kelnd; do h_pid "$p"; done)" = "$pids" ] || fail "a daemon was replaced"
for p in zarnsim tevid orud kelnd; do h_ours "$(h_pid "$p")" || fail "$p ended"; done
[ "$(count "AgentX subagent connected")" = "$links" ] || fail "orud opened a new session"
[ "$(count "BMC Proxy Connected.")" = "$proxies" ] || fail "a new proxy connection"
echo "hostile processor: ok"
