# kelnd's start-up gates: without the channel driver and on an unsupported server it ends with
# status 0 and logs nothing to the processor.
source "$(dirname "$0")/../lib/harness.sh"
KELND=$(h_bin kelnd)

h_mkroot default
h_start kelnd "$KELND"
h_wait_exit kelnd 20
[ "$H_STATUS" = 0 ] || fail "kelnd without the driver: status $H_STATUS"
h_syslog_has "kelnd: ERROR: Missing zarn driver." || fail "no missing-driver line"
rm -rf "$ORU_HOST_ROOT"

h_mkroot unsupported
h_start zarnsim "$(h_bin zarnsim)" --root "$ORU_HOST_ROOT"
h_wait_for 20 h_zarnsim_ctl ping || fail "zarnsim does not answer"
h_start kelnd2 "$KELND"
h_wait_exit kelnd2 20
[ "$H_STATUS" = 0 ] || fail "kelnd on the unsupported host: status $H_STATUS"
h_syslog_has "kilo9 kelnd:  Server not supported." || fail "no not-supported line"
h_syslog_has "Keln System Logger is running" && fail "kelnd went on starting"
[ "$(h_zarnsim_ctl status | sed -n 's/^keln\.requests //p')" = 0 ] || fail "kelnd talked to the health log"
echo "kelnd gate: ok"
