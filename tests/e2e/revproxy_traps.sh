# The reverse proxy end to end: with reverse mode on, the agent's test trap reaches the
# processor's trap receiver through the master and, as SNMPv1 trap, every trap target of the
# host's SNMP configuration through tevid_rev; a notification the processor sends on the reverse
# channel arrives as SNMPv1 trap; one whose trap OID holds "6061" is forwarded, then farewell,
# pause and a complete new handshake.
# profiles: any
source "$(dirname "$0")/../lib/harness.sh"

h_mkroot
export ORU_SIM_SPEED=10
ROOT=$ORU_HOST_ROOT
HOST_TRAPS=$ROOT/simdata/logs/host-traps.log
# Expected values from the profile: vmk0's address and the host's trap targets.
VMK0=$(awk '$1 == "vmk0" { print $2 }' "$ROOT/simdata/localcli/network_ip_interface_ipv4_get.txt")
[ -n "$VMK0" ] || fail "the profile has no vmk0 address"
HOST_NAME=$(h_uname nodename)
[ -n "$HOST_NAME" ] || fail "the profile has no node name"

h_start_zarnsim
h_zarnsim_ctl set-var ZMHVM6 u8:1 >/dev/null || fail "reverse mode on"
h_zarnsim_ctl set-var ZMHVM8 u32:60 >/dev/null || fail "test-trap interval"
HP=$(h_free_port)
TARGETS=$(oru_host_trap_listen "$ROOT" "$HP" | tr ',' '\n' | sed 's/^udp:\(.*\):[0-9]*$/\1/')
[ -n "$TARGETS" ] || fail "the profile names no loopback trap target"
# The host's manager accepts only the reverse proxy's community.
pid=$(oru_start_host_trapd "$ROOT" "$HP" "authCommunity log gazebo") || fail "host snmptrapd"
H_PIDS+=("$pid")
h_wait_for 10 grep -q "NET-SNMP version" "$HOST_TRAPS" || fail "host snmptrapd did not start"

ORU_SIM_HOST_TRAP_PORT=$HP h_start tevid_rev "$(h_bin tevid_rev)"
h_wait_for 10 test -e "$ROOT/opt/orud/tmp/tevirevrunning.text" || fail "no running marker"
connected() { h_zarnsim_ctl status | grep -q "^revproxy.channel.[0-9]* connected"; }
h_wait_for 10 connected || fail "reverse channel not connected"
h_start tevid "$(h_bin tevid)"
h_wait_for 10 test -S "$ROOT/opt/orud/sockets/agentx/bmc" || fail "tevid did not start"
h_start orud "$(h_bin orud)"

# v1 traps of one specific code, one line each: "target|agent-addr|enterprise|generic|bindings".
v1_traps() {
  sed -n "s/^SNMPv1 trap via UDP: \[[0-9.]*\]:[0-9]*->\[\([0-9.]*\)\]:$HP agent-addr \([0-9.]*\) enterprise \([.0-9]*\) generic \([0-9]*\) specific \.\{0,1\}$1 uptime [0-9]* bindings \(.*\)/\1|\2|\3|\4|\5/p" "$HOST_TRAPS"
}
at_every_target() {
  local t
  for t in $TARGETS; do v1_traps "$1" | grep -q "^$t|" || return 1; done
}

# The test trap: through the master to the processor's receiver, and to every host target.
h_wait_for 30 grep -q "61428.0.11003" "$H_TRAPS_LOG" || fail "no test trap through the master"
h_wait_for 20 at_every_target 11003 || fail "test trap not at every host target: $(cat "$HOST_TRAPS")"
line=$(v1_traps 11003 | head -1)
IFS='|' read -r _ addr ent generic bindings <<<"$line"
[ "$addr" = "$VMK0" ] || fail "agent-addr $addr, not vmk0's $VMK0"
[ "$ent" = ".1.3.6.1.4.1.61428" ] || fail "enterprise $ent"
[ "$generic" = 6 ] || fail "generic $generic"
case $bindings in
  ".1.3.6.1.2.1.1.5.0 = STRING: "*"| .1.3.6.1.4.1.61428.11.2.11.1.0 = INTEGER: 0"*) ;;
  *) fail "test trap bindings: $bindings" ;;
esac
case $bindings in *"\"$HOST_NAME\""*) ;; *) fail "sysName: $bindings" ;; esac
grep -q "SNMPv2" "$HOST_TRAPS" && fail "a host target got something else than SNMPv1"
h_syslog_has "TEVID Reverse Proxy Connected." || fail "the agent did not connect to tevid_rev"

# A notification of the processor with bindings of several types.
h_zarnsim_ctl rev-notify --uptime 4321 1.3.6.1.4.1.61428.0.18012 \
  1.3.6.1.2.1.1.5.0 s "$HOST_NAME" 1.3.6.1.4.1.61428.18.1.1.2.1 u 3 \
  1.3.6.1.4.1.61428.18.1.1.7.1 a 10.0.0.7 1.3.6.1.4.1.61428.18.1.1.9.1 n 0 \
  1.3.6.1.6.3.18.1.4.0 s public >/dev/null || fail "rev-notify"
h_wait_for 10 at_every_target 18012 || fail "processor notification not forwarded: $(cat "$HOST_TRAPS")"
grep -q "specific .\{0,1\}18012 uptime 4321 " "$HOST_TRAPS" || fail "time stamp not 4321"
IFS='|' read -r _ addr ent generic bindings <<<"$(v1_traps 18012 | head -1)"
want=".1.3.6.1.2.1.1.5.0 = STRING: \"$HOST_NAME\"| .1.3.6.1.4.1.61428.18.1.1.2.1 = INTEGER: 3| .1.3.6.1.4.1.61428.18.1.1.7.1 = IpAddress: 10.0.0.7"
[ "$bindings" = "$want" ] || fail "bindings: $bindings"

# A log text of the processor on the reverse channel: into the system log, acknowledged.
chan=$(h_zarnsim_ctl status | sed -n 's/^revproxy.channel.\([0-9]*\) connected.*/\1/p')
h_zarnsim_ctl proxy-log --chan "$chan" "reverse channel log text" >/dev/null || fail "proxy-log"
h_wait_for 10 h_syslog_has "reverse channel log text" || fail "log text not in the system log"
h_wait_for 10 sh -c "'$(h_bin zarnsim)' ctl --root '$ROOT' status | grep -q '^proxy.acks log 1 '" \
  || fail "log text not acknowledged"
# An abort request with no shutdown pending: logged, acknowledged, nothing runs.
h_zarnsim_ctl proxy-abort --chan "$chan" maintenance over >/dev/null || fail "proxy-abort"
h_wait_for 10 h_syslog_has "Shutdown due to maintenance over has been Aborted." || fail "no abort line"
h_wait_for 10 sh -c "'$(h_bin zarnsim)' ctl --root '$ROOT' status | grep -q '^proxy.acks log 1 shutdown 1'" \
  || fail "abort not acknowledged"

# A packet of another AgentX type is dropped.
h_zarnsim_ctl rev-notify --type 6 1.3.6.1.4.1.61428.0.18011 >/dev/null || fail "rev-notify type 6"
sleep 1
[ -z "$(v1_traps 18011)" ] || fail "a non-Notify packet was forwarded"

# The reset notification: forwarded, then farewell, pause and a new hello and connect.
h_zarnsim_ctl rev-notify 1.3.6.1.4.1.6061.0.1 >/dev/null || fail "rev-notify 6061"
h_wait_for 10 at_every_target 1 || fail "reset notification not forwarded"
h_wait_for 10 sh -c "'$(h_bin zarnsim)' ctl --root '$ROOT' status | grep -q 'farewells 1'" \
  || fail "no farewell after the reset notification"
bye=$(date +%s.%N)
handshakes() { h_zarnsim_ctl status | grep -q "^revproxy.hellos 2 connects 2 farewells 1"; }
h_wait_for 20 handshakes || fail "no new handshake: $(h_zarnsim_ctl status | grep revproxy)"
# 10 seconds of the suite's clock between farewell and hello: 1 real second at speed 10.
awk -v a="$bye" -v b="$(date +%s.%N)" 'BEGIN { exit !(b - a >= 0.5) }' || fail "no pause before the new hello"
h_wait_for 10 connected || fail "not connected again"
[ "$(grep -c "BMC Reverse Proxy Connected." "$ROOT/var/log/syslog.log")" = 2 ] || fail "connect lines"
h_zarnsim_ctl rev-notify 1.3.6.1.4.1.61428.0.18011 >/dev/null || fail "rev-notify after the reset"
h_wait_for 10 at_every_target 18011 || fail "no trap after the new handshake"
echo "reverse proxy traps: ok"
