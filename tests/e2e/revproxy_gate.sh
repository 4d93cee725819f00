# The reverse proxy's first start-up checks: without the channel driver, and on a server that
# is not supported, it says so and ends with status 0, starting nothing.
source "$(dirname "$0")/../lib/harness.sh"
REV=$(h_bin tevid_rev)
started() { [ -e "$ORU_HOST_ROOT/opt/orud/sockets/agentx/tevid" ] || [ -e "$ORU_HOST_ROOT/opt/orud/tmp/tevirevrunning.text" ]; }

h_mkroot default
h_start tevid_rev "$REV"
h_wait_exit tevid_rev 20
[ "$H_STATUS" = 0 ] || fail "no driver: status $H_STATUS"
h_syslog_has "tevirev: ERROR: Missing zarn driver." || fail "no missing-driver message"
started && fail "started without the driver"
rm -rf "$ORU_HOST_ROOT"

h_mkroot unsupported
touch "$ORU_HOST_ROOT/vmfs/devices/zarnio-d0ccb0"
h_start tevid_rev "$REV"
h_wait_exit tevid_rev 20
[ "$H_STATUS" = 0 ] || fail "unsupported server: status $H_STATUS"
h_syslog_has "kilo9 tevirev: Server not supported." || fail "no not-supported message"
grep -qxF "kilo9 tevirev:  Server not supported." "$ORU_HOST_ROOT/simdata/logs/tevid_rev.log" \
  || fail "no not-supported line on standard output"
h_syslog_has "Supported Kilo9 server detected" && fail "went on starting"
started && fail "started on an unsupported server"
echo "reverse proxy gate: ok"
