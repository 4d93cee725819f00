# kill -9 of every daemon process of the chain, each followed by what the host's service manager
# does (start the program again): no stale socket, marker or running flag keeps the new one from
# working. tevid: a connection child (the agent reconnects through the listener) and the listener
# (its children go on; a new listener takes the socket over). orud: its child ends with the
# hang-up, the new agent answers. tevid_rev: the main process and the socket child; traps reach
# the host's targets again from the agent and from the processor.
source "$(dirname "$0")/../lib/harness.sh"

h_mkroot
export ORU_SIM_SPEED=10
ROOT=$ORU_HOST_ROOT
SYSLOG=$ROOT/var/log/syslog.log
SOCK=$ROOT/opt/orud/sockets/agentx/bmc
REVSOCK=$ROOT/opt/orud/sockets/agentx/tevid
RUNNING=$ROOT/opt/orud/tmp/tevirevrunning.text
HOST_TRAPS=$ROOT/simdata/logs/host-traps.log
HOST_NODE_NAME=.1.3.6.1.4.1.61428.11.2.2.12.0

orud_answers() {
  h_snmp snmpget "$HOST_NODE_NAME" 2>/dev/null | grep -qxF "$HOST_NODE_NAME = STRING: \"$(h_uname nodename)\""
}
count() { grep -cF -- "$1" "$SYSLOG" 2>/dev/null; }
more_than() { [ "$(count "$1")" -gt "$2" ]; }
children() { sed -n 's/.*orud\[\([0-9]*\)\]: BMC Proxy Connected\./\1/p' "$SYSLOG"; }
rev_child() { sed -n 's/.*orud\[\([0-9]*\)\]: TEVID Reverse Proxy Connected\./\1/p' "$SYSLOG" | tail -1; }
gone() { ! h_ours "$1"; }
connected() { h_zarnsim_ctl status | grep -q "^revproxy.channel.[0-9]* connected"; }
# Host traps of a specific code: how many arrived.
host_traps() { grep -c "specific .\{0,1\}$1 " "$HOST_TRAPS" 2>/dev/null; }
traps_grow() { [ "$(host_traps "$1")" -gt "$2" ]; }
# Starts a program again as the service manager does.
restart() { h_start "$1" "$(h_bin "$1")"; }

h_start_zarnsim
h_zarnsim_ctl set-var ZMHVM6 u8:1 >/dev/null || fail "reverse mode on"
h_zarnsim_ctl set-var ZMHVM8 u32:60 >/dev/null || fail "test-trap interval"
h_start_host_trapd
restart tevid_rev
h_wait_for 10 test -e "$RUNNING" || fail "no running marker"
h_wait_for 10 connected || fail "reverse channel not connected"
restart tevid
h_wait_for 10 test -S "$SOCK" || fail "tevid does not listen"
restart orud
h_wait_for 30 orud_answers || fail "orud does not answer"
h_wait_for 30 traps_grow 11003 0 || fail "no test trap at the host's targets"

# A tevid connection child: the agent's session ends, it reconnects through the listener.
child=$(children | tail -1)
n=$(count "AgentX subagent connected")
h_ours "$child" && kill -9 "$child"
h_wait_for 30 more_than "AgentX subagent connected" "$n" || fail "orud did not reconnect after its child was killed"
h_wait_for 30 orud_answers || fail "orud does not answer after its child was killed"

# The tevid listener: the connected child goes on; a new listener takes over the socket file
# that the killed one left, and a new agent connection gets a child from it.
h_stop tevid KILL 5
h_wait_exit tevid 5
[ -S "$SOCK" ] || fail "the socket file went with the listener"
orud_answers || fail "the connected child stopped with its listener"
restart tevid
h_wait_for 10 h_syslog_has "TEVI main forward mode" || true
sleep 1
h_ours "$(h_pid tevid)" || fail "the new listener did not start: $(tail -3 "$ROOT/simdata/logs/tevid.log")"

# orud: its child ends with the hang-up; a new orud answers through the new listener.
child=$(children | tail -1)
n=$(count "AgentX subagent connected")
h_stop orud KILL 5
h_wait_exit orud 5
h_wait_for 10 gone "$child" || fail "tevid child $child outlived its agent"
restart orud
h_wait_for 30 more_than "AgentX subagent connected" "$n" || fail "the new orud did not connect"
h_wait_for 30 orud_answers || fail "the new orud does not answer"
[ "$(children | tail -1)" != "$child" ] || fail "no new child"

# tevid_rev's socket child: the main process stays; the service manager ends what is left
# (SIGTERM) and starts it again, over the killed child's socket file and running marker.
rchild=$(rev_child)
[ -n "$rchild" ] || fail "the agent is not connected to tevid_rev"
h_ours "$rchild" && kill -9 "$rchild"
h_wait_for 10 gone "$rchild" || fail "socket child survived kill -9"
h_stop tevid_rev KILL 5
# What a killed child may leave: its running flag and its socket file.
touch "$RUNNING"
[ -S "$REVSOCK" ] || fail "the killed child's socket file is gone"
restart tevid_rev
h_wait_for 20 eval '[ "$(rev_child)" != "$rchild" ] && [ -n "$(rev_child)" ]' \
  || fail "the agent did not connect to the new tevid_rev"
h_wait_for 10 connected || fail "the new main process has no reverse channel"
n=$(host_traps 11003)
h_wait_for 30 traps_grow 11003 "$n" || fail "no agent trap through the new tevid_rev"
h_zarnsim_ctl rev-notify 1.3.6.1.4.1.61428.0.18012 >/dev/null || fail "rev-notify"
h_wait_for 20 traps_grow 18012 0 || fail "no processor notification through the new tevid_rev"

# tevid_rev's main process: the child goes on serving the agent; a new tevid_rev (after the
# service manager ends the old child) holds the channel and the socket again.
rchild=$(rev_child)
h_stop tevid_rev KILL 5
h_wait_exit tevid_rev 5
h_ours "$rchild" || fail "the socket child ended with the main process"
h_ours "$rchild" && kill -9 "$rchild"
h_wait_for 10 gone "$rchild" || fail "socket child survived"
restart tevid_rev
h_wait_for 20 eval '[ "$(rev_child)" != "$rchild" ] && [ -n "$(rev_child)" ]' \
  || fail "the agent did not connect to the third tevid_rev"
h_wait_for 20 connected || fail "the third tevid_rev has no reverse channel"
n=$(host_traps 18012)
h_zarnsim_ctl rev-notify 1.3.6.1.4.1.61428.0.18012 >/dev/null || fail "rev-notify"
h_wait_for 20 traps_grow 18012 "$n" || fail "no processor notification through the third tevid_rev"
n=$(host_traps 11003)
h_wait_for 30 traps_grow 11003 "$n" || fail "no agent trap through the third tevid_rev"
orud_answers || fail "orud stopped answering"
echo "fault kills: ok"
