# Run-time host state: ./oru-sim host set/get/append/list/boot on a laid-out root, the profile's
# initial state, and the simulated module list reading it on every run.
# profiles: any
source "$(dirname "$0")/../lib/harness.sh"

h_mkroot
sim() { "$H_SRC/oru-sim" "$@"; }
modules() { "$ORU_HOST_ROOT/sbin/localcli" system module list "$@"; }

"$H_SRC/oru-sim" help | grep -q '^  host set GROUP ITEM KEY=VALUE' || fail "help does not list host"

# set: keys changed in place, others kept, new ones added; get: the item or one value.
sim host set demo vmnic1 link=up speed=10000 duplex=full --root "$ORU_HOST_ROOT" || fail "set"
sim host set demo vmnic1 link=down speed=0 --root "$ORU_HOST_ROOT" || fail "second set"
[ "$(cat "$ORU_HOST_ROOT/simdata/state/demo/vmnic1")" = "$(printf 'link=down\nspeed=0\nduplex=full')" ] \
  || fail "state file: $(cat "$ORU_HOST_ROOT/simdata/state/demo/vmnic1")"
[ "$(sim host get demo vmnic1 link --root "$ORU_HOST_ROOT")" = down ] || fail "get link"
[ "$(h_host get demo vmnic1 duplex)" = full ] || fail "h_host get"
h_host get demo vmnic1 | grep -qx 'speed=0' || fail "get of the whole item"
ls -A "$ORU_HOST_ROOT/simdata/state/demo" | grep -q tmp && fail "temporary file left behind"

# Refusals: bad names, no key=value, missing items and keys.
for bad in "set demo ../x link=up" "set ../nic x link=up" "set demo .x link=up" "set demo x link" \
           "set demo x =up" "get demo vmnic9" "get demo vmnic1 mtu" "append demo x" "boot now" "frobnicate"; do
  # shellcheck disable=SC2086
  if sim host $bad --root "$ORU_HOST_ROOT" >/dev/null 2>&1; then fail "host $bad succeeded"; fi
done
[ ! -e "$ORU_HOST_ROOT/simdata/x" ] && [ ! -e "$ORU_HOST_ROOT/simdata/state/x" ] || fail "a bad name wrote a file"

# append: one line at a time to the item's log.
h_host append usb events "device 1 attached" || fail "append"
h_host append usb events device 1 removed || fail "second append"
[ "$(cat "$ORU_HOST_ROOT/simdata/state/usb/events.log")" = "$(printf 'device 1 attached\ndevice 1 removed')" ] \
  || fail "log: $(cat "$ORU_HOST_ROOT/simdata/state/usb/events.log")"
h_host list | grep -qx usb || fail "list of groups"
[ "$(h_host list demo)" = vmnic1 ] || fail "list of items: $(h_host list demo)"
[ -z "$(h_host list usb)" ] || fail "a log listed as an item: $(h_host list usb)"

# The module list: the profile's listing as it stands until state changes a row, adds one or
# takes one away.
listing=$ORU_HOST_ROOT/simdata/localcli/system_module_list.txt
[ -f "$listing" ] || fail "profile without a module list"
if [ ! -d "$ORU_HOST_ROOT/simdata/state/modules" ]; then
  [ "$(modules)" = "$(cat "$listing")" ] || fail "module list differs from the profile's listing"
fi
first=$(sed -n 3p "$listing" | awk '{print $1}')
h_host set modules "$first" loaded=false
modules | grep -Eq "^$first +false +true$" || fail "module $first not shown unloaded: $(modules | grep "^$first ")"
modules --loaded=false | grep -q "^$first " || fail "--loaded=false lacks $first"
modules --loaded=true | grep -q "^$first " && fail "--loaded=true shows $first"
h_host set modules oru_test_mod loaded=true enabled=true
modules | tail -1 | grep -Eq '^oru_test_mod +true +true$' || fail "added module not at the end"
h_host set modules "$first" listed=false
modules | grep -q "^$first " && fail "module $first still listed"
[ "$(modules | sed -n 1,2p)" = "$(sed -n 1,2p "$listing")" ] || fail "heading changed"

# boot: uptime from 0 (state host/boot), /tmp and /var/run emptied, a line in host/boot.log.
touch "$ORU_HOST_ROOT/tmp/kelnboot.marker" "$ORU_HOST_ROOT/var/run/x.pid"
mkdir -p "$ORU_HOST_ROOT/tmp/dir"
sim host boot --root "$ORU_HOST_ROOT" || fail "boot"
[ -z "$(ls -A "$ORU_HOST_ROOT/tmp" "$ORU_HOST_ROOT/var/run" | grep -v ':$' | grep .)" ] || fail "boot left files"
[ "$(h_host get host boot count)" = 1 ] || fail "boot count"
at=$(h_host get host boot at)
awk -v a="$at" -v n="$(h_sim_now)" 'BEGIN { exit !(a <= n && n - a < 30) }' || fail "boot time $at"
h_host boot
[ "$(h_host get host boot count)" = 2 ] || fail "second boot count"
[ "$(wc -l < "$ORU_HOST_ROOT/simdata/state/host/boot.log")" = 2 ] || fail "boot log"
echo "host state: ok"
