# The supported-server gate: orud -S on a supported and an unsupported host, and a start on
# an unsupported host, which ends quietly without opening any socket.
# profiles: any
source "$(dirname "$0")/../lib/harness.sh"
ORUD=$(h_bin orud)

h_mkroot
touch "$ORU_HOST_ROOT/vmfs/devices/zarnio-d0ccb0"
h_start orud "$ORUD" -S -f
h_wait_exit orud 20
[ "$H_STATUS" = 0 ] || fail "orud -S on a supported host: status $H_STATUS"
h_syslog_has "orud ver 1.0.0-1: Running check for supported server..." || fail "no check line"
h_syslog_has "orud ver 1.0.0-1 is running" && fail "-S went on starting the agent"
rm -rf "$ORU_HOST_ROOT"

h_mkroot unsupported
touch "$ORU_HOST_ROOT/vmfs/devices/zarnio-d0ccb0"
h_start orud "$ORUD" -S
h_wait_exit orud 20
[ "$H_STATUS" = 1 ] || fail "orud -S on the unsupported host: status $H_STATUS"

# Started for real, with a master and the reverse proxy listening: nobody hears from it.
h_start_master
sink=$ORU_HOST_ROOT/simdata/revproxy
h_start revsink python3 "$H_SRC/tests/lib/revproxy_sink.py" listen \
  "$ORU_HOST_ROOT/opt/orud/sockets/agentx/tevid" "$sink"
h_wait_for 10 test -S "$ORU_HOST_ROOT/opt/orud/sockets/agentx/tevid" || fail "no sink socket"
touch "$ORU_HOST_ROOT/opt/orud/tmp/tevirevrunning.text"
h_start orud2 "$ORUD"
h_wait_exit orud2 20
[ "$H_STATUS" = 0 ] || fail "orud on the unsupported host: status $H_STATUS"
[ "$(grep -c "Server not supported." "$ORU_HOST_ROOT/var/log/syslog.log")" = 1 ] \
  || fail "not-supported lines: $(grep "orud" "$ORU_HOST_ROOT/var/log/syslog.log")"
h_syslog_has "kilo9 orud ver 1.0.0-1: Server not supported." || fail "no not-supported line"
h_syslog_has "is running" && fail "the agent went on starting"
sleep 1
[ -s "$sink.events" ] && fail "connected to the reverse proxy"
python3 "$H_SRC/tests/lib/agentx_dump.py" "$ORU_HOST_ROOT/simdata/logs/snmpd-debug.log" \
  | grep -q "^recv" && fail "talked to the master"
echo "supported gate: ok"
