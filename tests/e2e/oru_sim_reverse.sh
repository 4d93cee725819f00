# The launcher in reverse mode: up --reverse starts the host's own trap receiver and tevid_rev,
# and traps shows what each sink received, labelled.
source "$(dirname "$0")/../lib/harness.sh"

ORU_HOST_ROOT=$(mktemp -d /tmp/oru.XXXXXX) || fail "mktemp"
export ORU_HOST_ROOT
export ORU_SIM_BUILD=$H_BUILD ORU_SIM_NO_BUILD=1 ORU_SIM_STATE=$ORU_HOST_ROOT.state
trap 'rc=$?; rm -rf "$ORU_SIM_STATE" "$ORU_SIM_STATE.up"; (exit $rc); h_cleanup' EXIT
sim() { "$H_SRC/oru-sim" "$@"; }

sim up --reverse --root "$ORU_HOST_ROOT" > "$ORU_SIM_STATE.up" 2>&1 || { cat "$ORU_SIM_STATE.up" >&2; fail "up"; }
status=$(sim status)
for want in "tevid_rev: running" "hosttrapd: running" "host traps: udp:127.0.0."; do
  printf '%s\n' "$status" | grep -qF "$want" || fail "status lacks '$want': $status"
done
[ "$(sim ctl get-var ZMHVM6 u8)" = 1 ] || fail "reverse mode not on"

# The agent's coldStart at both sinks: through the master, and as SNMPv1 trap at the host's.
cold_at_both() {
  sim traps > "$ORU_SIM_STATE.traps"
  grep -q '^processor: .*OID: SNMPv2-MIB::coldStart' "$ORU_SIM_STATE.traps" &&
    grep -q '^host: SNMPv1 trap .* generic 0 specific .\{0,1\}0 ' "$ORU_SIM_STATE.traps"
}
h_wait_for 20 cold_at_both || fail "traps: $(cat "$ORU_SIM_STATE.traps")"
grep -v '^processor: \|^host: ' "$ORU_SIM_STATE.traps" && fail "unlabelled trap lines"

# A notification of the processor on the reverse channel.
sim ctl rev-notify 1.3.6.1.4.1.61428.0.18012 >/dev/null || fail "rev-notify"
h_wait_for 10 sh -c "'$H_SRC/oru-sim' traps | grep -q '^host: SNMPv1 trap .*enterprise ZMT-SMI::zmt generic 6 specific .\{0,1\}18012 '" \
  || fail "no processor notification at the host's sink"

sim down --root "$ORU_HOST_ROOT" >/dev/null || fail "down"
[ -e "$ORU_HOST_ROOT" ] && fail "root left behind"
left=$(oru_root_pids "$ORU_HOST_ROOT")
[ -z "$left" ] || fail "processes left behind: $left"
echo "oru-sim reverse: ok"
