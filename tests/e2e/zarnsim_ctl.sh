# zarnsim on the test's profile through its command line: configuration, control commands,
# state kept across restarts, refusals at start-up, clean stop.
# profiles: any
source "$(dirname "$0")/../lib/harness.sh"

h_mkroot
ZS=$(h_bin zarnsim) || fail "no zarnsim"
R=$ORU_HOST_ROOT
zctl() { "$ZS" ctl --root "$R" "$@"; }

h_start zarnsim "$ZS" --root "$R"
zctl --wait 10 ping >/dev/null || fail "zarnsim not ready"
[ -S "$R/vmfs/devices/char/vmkdriver/zarnio-d0ccb15" ] || fail "no channel node 15"
[ -e "$R/vmfs/devices/zarnio-d0ccb0" ] || fail "no driver marker"

# The profile's configuration.
[ "$(zctl get-var ZMHVM9 u32)" = "$(h_zconf var.ZMHVM9 | sed 's/^u32://')" ] || fail "ZMHVM9 from the profile"
zctl net | grep -qxF "ipv4.address = $(h_zconf ipv4.address)" || fail "profile IPv4 address"
zctl get-var ZMHVM8 2>/dev/null && fail "ZMHVM8 should be absent"
out=$(zctl no-such-command 2>&1); rc=$?
[ "$rc" = 2 ] && printf '%s' "$out" | grep -q "unknown command" || fail "unknown command: $rc $out"

# A second simulator on the same root is refused.
"$ZS" --root "$R" 2>"$R/simdata/second.err" && fail "second zarnsim started"
grep -q "another zarnsim serves this root" "$R/simdata/second.err" || fail "second: $(cat "$R/simdata/second.err")"

# Changes survive a restart; SIGTERM removes the sockets.
zctl set-ipv4 10.1.2.3 || fail "set-ipv4"
zctl set-ipv6 || fail "clear IPv6 addresses"
zctl set-var ZMHVM8 u32:300 || fail "set-var"
h_stop zarnsim
[ "$H_STATUS" = 0 ] || fail "status after SIGTERM: $H_STATUS"
[ -e "$R/vmfs/devices/char/vmkdriver/zarnio-d0ccb0" ] && fail "channel node left behind"
[ -e "$R/simdata/zarnsim.ctl" ] && fail "control socket left behind"
zctl ping 2>/dev/null; [ $? = 3 ] || fail "ctl without a simulator should exit 3"

h_start zarnsim "$ZS" --root "$R"
zctl --wait 10 ping >/dev/null || fail "zarnsim not ready after restart"
[ "$(zctl get-var ZMHVM8 u32)" = 300 ] || fail "ZMHVM8 lost across restart"
zctl net | grep -qxF "ipv4.address = 10.1.2.3" || fail "IPv4 address lost across restart"
zctl net | grep -qxF "ipv6.address =" || fail "cleared IPv6 list came back"
h_stop zarnsim

# A bad configuration stops the start with the line at fault.
printf 'ipv4.address = 10.0.0.300\n' > "$R/simdata/bad.conf"
"$ZS" --root "$R" --config "$R/simdata/bad.conf" 2>"$R/simdata/bad.err" && fail "bad config accepted"
grep -q "bad.conf: line 1: ipv4.address: bad value" "$R/simdata/bad.err" || fail "bad config: $(cat "$R/simdata/bad.err")"
env -u ORU_HOST_ROOT "$ZS" 2>/dev/null; [ $? = 2 ] || fail "zarnsim without a host root must refuse"
echo "zarnsim ctl: ok"
