# NVMe drives through the whole chain (snmpwalk -> snmpd -> zarnsim -> tevid -> orud): the
# profile's drives, then temperature, wear and critical-warning changes made with the host-state
# command raising traps 1015 to 1018 once each, also over the refreshes that follow.
source "$(dirname "$0")/../lib/harness.sh"

h_mkroot default
# The 120-second status scan passes in 6 real seconds.
export ORU_SIM_SPEED=20
h_start_zarnsim
h_start tevid "$(h_bin tevid)"
h_wait_for 10 test -S "$ORU_HOST_ROOT/opt/orud/sockets/agentx/bmc" || fail "tevid does not listen"
h_start orud "$(h_bin orud)"
T=.1.3.6.1.4.1.61428.1.2.23.1.1
STATE=$ORU_HOST_ROOT/simdata/state/nvme
TAB=$(printf '\t')
answers() { h_snmp snmpgetnext $T | grep -q "^$T\.1\."; }
h_wait_for 40 answers || fail "the NVMe table does not answer through the chain"
h_wait_for 60 h_orud_initialised || fail "orud did not finish its start-up"

st() { sed -n "s/^$2=//p" "$STATE/$1"; }
get() { h_snmp snmpget -Oqv "$1"; }
check() { local v; v=$(get "$1"); [ "$v" = "$2" ] || fail "$1: '$v', want '$2'"; }
# The drive's PCI address from the host's adapter listing: "bus dev fn" in decimal.
pci_of() {
  sed -n "s/^$1 .*(0000:\([0-9a-f]*\):\([0-9a-f]*\)\.\([0-9a-f]*\)).*/\1 \2 \3/p" \
    "$ORU_HOST_ROOT/simdata/localcli/storage_core_adapter_list.txt" |
    { read -r b d f; echo "$((16#$b)) $((16#$d)) $((16#$f))"; }
}
# The SMBIOS location of the drive at PCI address $1 (0000:bb:dd.f), empty when it has none.
smbios_location() {
  awk -v pci="$1" '
    /^type / { type = $2; label = ""; for (i = 3; i <= NF; i++) if ($i == "label") label = $(i + 1) }
    type == 41 && $1 == "pci" && $3 == pci { dev = label }
    type == 203 && $1 == "dev_handle" { handle = $3 }
    type == 203 && $1 == "location" && handle == "@" dev { sub(/^[^"]*"/, ""); sub(/".*$/, ""); print; exit }
  ' "$ORU_HOST_ROOT/simdata/smbios.txt"
}

adapters=$(ls "$STATE")
[ "$(echo "$adapters" | wc -w)" = 2 ] || fail "the profile has not two NVMe drives: $adapters"
walk=$(h_snmp snmpwalk .1.3.6.1.4.1.61428.1.2.23) || fail "walk failed"
[ "$(printf '%s\n' "$walk" | grep -c "^$T\.1\.")" = 2 ] || fail "not two rows: $walk"
with_location=0 without=0
for a in $adapters; do
  read -r b d f <<< "$(pci_of "$a")"
  row=$b.$d.$f
  check $T.1.$row "$b"
  check $T.4.$row "\"$(st "$a" model)\""
  check $T.5.$row "\"$(st "$a" firmware)\""
  check $T.6.$row "\"$(st "$a" serial)\""
  check $T.7.$row "$(( $(st "$a" blocks) * 512 / 1048576 ))"
  check $T.8.$row 2
  check $T.9.$row "$(( $(st "$a" temperature) - 273 ))"
  check $T.10.$row "$(( $(st "$a" threshold) - 273 ))"
  check $T.12.$row "\"$a\""
  check $T.13.$row 2
  check $T.14.$row "$(st "$a" power_on_hours)"
  check $T.15.$row "$(st "$a" percentage_used)"
  addr=$(printf '0000:%02x:%02x.%x' "$b" "$d" "$f")
  loc=$(smbios_location "$addr")
  if [ -n "$loc" ]; then
    with_location=$((with_location + 1))
  else
    without=$((without + 1))
    raw=$(grep -h "Slot Description" "$ORU_HOST_ROOT/simdata/localcli/hardware_pci_list.d/${addr//:/_}.txt" |
          sed -n 's/.*bdf \([0-9]*\):.*/\1/p')
    [ -n "$raw" ] || fail "$a: no bay in its slot description"
    loc="Bay $((raw - 1))e"
  fi
  check $T.11.$row "\"$loc\""
done
[ "$with_location" = 1 ] && [ "$without" = 1 ] || fail "want one drive with and one without an SMBIOS location"
check .1.3.6.1.4.1.61428.1.2.23.2.0 2

# Traps: count those of one code for one drive's row.
a=$(echo "$adapters" | tail -1)
read -r b d f <<< "$(pci_of "$a")"
row=$b.$d.$f
traps() { grep -F "61428.0.$1$TAB" "$H_TRAPS_LOG" 2>/dev/null | grep -cF "$T.1.$row = "; }
at_least() { [ "$(traps "$1")" -ge "$2" ]; }
scan() { sleep 7; }  # one status scan and then some
host() { h_host set nvme "$a" "$@" || fail "host set $*"; }
# Two more refreshes, each seen by a temperature change on the same side of the threshold
# (the requests of the wait make the main-loop passes that bring the status scan round).
refreshes() {
  local k
  for k in "$@"; do
    host temperature=$k
    h_wait_for 30 sh -c "[ \"\$(snmpget -m '' -v2c -c $H_COMMUNITY -Oqv 127.0.0.1:$H_SNMP_PORT $T.9.$row)\" = $((k - 273)) ]" ||
      fail "no refresh to $k K"
  done
}

host temperature=318 threshold=343
h_wait_for 20 sh -c "[ \"\$(snmpget -m '' -v2c -c $H_COMMUNITY -Oqv 127.0.0.1:$H_SNMP_PORT $T.9.$row)\" = 45 ]" ||
  fail "318 K does not read 45"
check $T.10.$row 70
host temperature=344
h_wait_for 30 at_least 1015 1 || fail "no trap 1015 at 344 K"
check $T.9.$row 71
check $T.8.$row 3
refreshes 345 346
[ "$(traps 1015)" = 1 ] || fail "$(traps 1015) traps 1015"
trap=$(grep -F "61428.0.1015$TAB" "$H_TRAPS_LOG" | head -1)
for want in ".1.3.6.1.2.1.1.5.0 = STRING: \"esx-kilo9-01.lab.example\"" \
  ".1.3.6.1.4.1.61428.11.2.11.1.0 = INTEGER: 12" "$T.9.$row = INTEGER: 71" "$T.10.$row = INTEGER: 70" \
  "$T.11.$row = STRING:"; do
  case $trap in *"$want"*) ;; *) fail "trap 1015 lacks '$want': $trap" ;; esac
done
host temperature=340
h_wait_for 30 at_least 1016 1 || fail "no trap 1016 at 340 K"
refreshes 339 338
[ "$(traps 1016)" = 1 ] && [ "$(traps 1015)" = 1 ] || fail "traps 1015/1016: $(traps 1015)/$(traps 1016)"
check $T.8.$row 2

host percentage_used=96
h_wait_for 30 at_least 1018 1 || fail "no trap 1018 at 96 %"
check $T.13.$row 4
check $T.8.$row 2
conditions=$(traps 1017)
host percentage_used=100
h_wait_for 30 at_least 1018 2 || fail "no second trap 1018 at 100 %"
h_wait_for 10 at_least 1017 $((conditions + 1)) || fail "no trap 1017 at 100 %"
check $T.13.$row 6
check $T.8.$row 3
check .1.3.6.1.4.1.61428.1.2.23.2.0 3
scan
[ "$(traps 1018)" = 2 ] || fail "$(traps 1018) traps 1018"

host percentage_used=3 critical_warning=1
h_wait_for 30 sh -c "[ \"\$(snmpget -m '' -v2c -c $H_COMMUNITY -Oqv 127.0.0.1:$H_SNMP_PORT $T.13.$row)\" = 2 ]" ||
  fail "wear status does not return to 2"
check $T.8.$row 3
echo "NVMe drives: ok"
