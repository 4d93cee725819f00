# Prometheus's snmp_exporter with the suite's module (integrations/prometheus): the snmp.yml in
# the tree is what the generator makes of generator.yml and mibs/; the real exporter scrapes a
# simulated host through the whole chain and its metrics follow the profile (a NIC's link state,
# a SATA drive's temperature, each file system's size), labelled with the rows' names; a NIC
# taken down with the host-state command shows in the next scrapes.
# profiles: any
source "$(dirname "$0")/../lib/harness.sh"

PROM=$H_SRC/integrations/prometheus
for t in prometheus-snmp-exporter prometheus-snmp-generator curl; do
  command -v "$t" > /dev/null || fail "no $t (scripts/deps installs it)"
done
oru_mib_env "$H_SRC"
work=$(mktemp -d /tmp/oru-prom.XXXXXX) || fail "mktemp"
trap 'rc=$?; rm -rf "$work"; (exit $rc); h_cleanup' EXIT

# The module in the tree is the generator's, from the modules on the tools' path.
(cd "$PROM" && prometheus-snmp-generator --fail-on-parse-errors generate -o "$work/snmp.yml") \
  > "$work/generate.log" 2>&1 || fail "generator: $(tail -n 5 "$work/generate.log")"
cmp -s "$work/snmp.yml" "$PROM/snmp.yml" \
  || fail "integrations/prometheus/snmp.yml is not what generator.yml makes (regenerate it): $(diff "$PROM/snmp.yml" "$work/snmp.yml" | head -n 10)"

ORU_HOST_ROOT=$(mktemp -d /tmp/oru.XXXXXX) || fail "mktemp"
export ORU_HOST_ROOT
export ORU_SIM_BUILD=$H_BUILD ORU_SIM_NO_BUILD=1 ORU_SIM_STATE=$ORU_HOST_ROOT.state
trap 'rc=$?; rm -rf "$work" "$ORU_SIM_STATE"; (exit $rc); h_cleanup' EXIT
sim() { "$H_SRC/oru-sim" "$@" --root "$ORU_HOST_ROOT"; }
sim up --profile "$H_PROFILE" --speed 10 > "$work/up.log" 2>&1 || { cat "$work/up.log" >&2; fail "up"; }
port=$(sim status | sed -n 's/^snmp: 127.0.0.1://p')
community=$(sim status | sed -n 's/^community: //p')
grep -qx "    community: $community" "$PROM/snmp.yml" || fail "the module's community is not the processor's ($community)"

eport=$(h_free_port "$port")
h_start exporter prometheus-snmp-exporter --config.file="$PROM/snmp.yml" --web.listen-address="127.0.0.1:$eport"
h_wait_for 10 curl -sf -o /dev/null "http://127.0.0.1:$eport/" || fail "the exporter does not listen"
scrape() {
  curl -sf --max-time 60 -o "$work/scrape" "http://127.0.0.1:$eport/snmp?module=oru&target=127.0.0.1:$port" \
    || fail "scrape failed: $(curl -s --max-time 60 "http://127.0.0.1:$eport/snmp?module=oru&target=127.0.0.1:$port" | tail -n 3)"
}
sample() { python3 "$H_SRC/tests/lib/prom_samples.py" "$work/scrape" "$@"; }
scrape
[ "$(sample snmp_scrape_pdus_returned)" -gt 0 ] || fail "the scrape returned nothing"
grep -q '^entLogicalCommunity' "$work/scrape" && fail "the scrape shows the Entity MIB's community strings"

# A file system's size in MB, for every "df" line, labelled "<fs> on <mount point>".
rows=0
while read -r fs bytes _ _ _ mount; do
  got=$(sample zmtHoFileSysSize "zmtHoFileSysDesc=$fs on $mount")
  [ "$got" = $(( bytes / 1048576 )) ] || fail "size of $fs on $mount: '$got', want $(( bytes / 1048576 ))"
  rows=$(( rows + 1 ))
done < <(tail -n +2 "$ORU_HOST_ROOT/simdata/df.txt" | grep .)
[ "$rows" -gt 0 ] || fail "the profile's df lists no volumes"

# Each SATA drive's temperature, labelled with its device name and serial number.
D=$(snmptranslate -On ZMT-IDE-MIB::zmtIdeAtaDiskEntry) || fail "snmptranslate"
temp=$(snmptranslate -On ZMT-IDE-MIB::zmtIdeAtaDiskTemperature) tcol=${temp##*.}
name=$(snmptranslate -On ZMT-IDE-MIB::zmtIdeAtaDiskOsName) ncol=${name##*.}
python3 "$H_SRC/tests/lib/ide_expect.py" "$ORU_HOST_ROOT" > "$work/ide" || fail "ide expectations"
drives=0
while read -r oid _ _ value; do
  row=${oid#"$D.$tcol."}
  disk=$(sed -n "s|^$D\.$ncol\.$row = STRING: \"\(.*\)\"$|\1|p" "$work/ide")
  [ -n "$disk" ] || fail "no device name of drive $row"
  got=$(sample zmtIdeAtaDiskTemperature "zmtIdeAtaDiskOsName=$disk")
  [ "$got" = "$value" ] || fail "temperature of $disk: '$got', want $value"
  drives=$(( drives + 1 ))
done < <(grep "^$D\.$tcol\." "$work/ide")
[ "$drives" -gt 0 ] || fail "the profile has no SATA drive"

# The link state of each NIC, labelled with its name: 2 (ok) when up at start, 1 when down.
STATE=$ORU_HOST_ROOT/simdata/state/nic
UP=
for f in "$STATE"/*; do
  nic=${f##*/}
  case $nic in *.log|*.tmp|.*) continue ;; esac
  link=$(sed -n 's/^link=//p' "$f" | tail -n 1)
  want=1; [ "$link" = up ] && want=2
  got=$(sample zmtNicIfLogMapStatus "zmtNicIfLogMapInterfaceName=$nic")
  [ "$got" = "$want" ] || fail "link state of $nic ($link): '$got', want $want"
  [ "$link" = up ] && [ -z "$UP" ] && UP=$nic
done
[ -n "$UP" ] || fail "the profile has no NIC up"

# Its link down: the next scrapes show it failed (5), the group's condition failed (4).
sim host set nic "$UP" link=down || fail "host set nic $UP link=down"
end=$(( SECONDS + 60 ))
until scrape && [ "$(sample zmtNicIfLogMapStatus "zmtNicIfLogMapInterfaceName=$UP")" = 5 ]; do
  [ "$SECONDS" -lt "$end" ] || fail "link of $UP still $(sample zmtNicIfLogMapStatus "zmtNicIfLogMapInterfaceName=$UP") after 60 s"
  sleep 0.5
done
[ "$(sample zmtNicMibCondition)" = 4 ] || fail "NIC condition after the drop: $(sample zmtNicMibCondition)"

sim down > /dev/null || fail "down"
echo "prometheus: ok"
