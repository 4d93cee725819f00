# The Fibre Channel group through the whole chain (zarnsim, tevid, orud): one row per port of
# the profile's adapters (the simulated vendor library named in /opt/vize64/hba.conf), the port
# states as host state changes them, the adapter list's correction, trap 16028.
# profiles: any
source "$(dirname "$0")/../lib/harness.sh"

h_mkroot
# 120 s of the suite's clock (the status check) are 6 real seconds.
export ORU_SIM_SPEED=20
T=.1.3.6.1.4.1.61428.16.2.7.1.1
STATE=$ORU_HOST_ROOT/simdata/state/fc
key() { sed -n "s/^$2=//p" "$STATE/$1" | tail -1; }
# The profile's adapters, and their port items in port order.
adapters() { grep -lx 'kind=adapter' "$STATE"/* 2>/dev/null | xargs -rn1 basename | sort; }
ports_of() {
  local f
  for f in "$STATE"/*; do
    [ "$(key "${f##*/}" adapter)" = "$1" ] && echo "$(key "${f##*/}" port) ${f##*/}"
  done | sort -n | cut -d' ' -f2
}
PORTS=()
for a in $(adapters); do for p in $(ports_of "$a"); do PORTS+=("$p"); done; done
N=${#PORTS[@]}

h_start_zarnsim
h_start tevid "$(h_bin tevid)"
h_wait_for 10 test -S "$ORU_HOST_ROOT/opt/orud/sockets/agentx/bmc" || fail "tevid does not listen"

# A port that is link-down at the first load (the last port of the profile).
if [ "$N" -gt 0 ]; then
  LAST=${PORTS[$(( N - 1 ))]}
  h_host set fc "$LAST" state=linkdown link=link-down
fi
h_start orud "$(h_bin orud)"
h_wait_for 30 h_syslog_has "---- orud done with initialize..." || fail "orud did not initialise"
get() { h_snmp snmpget "$1" | sed 's/^[^=]*= //; s/^[A-Za-z0-9]*: //; s/^"//; s/"$//'; }
traps() { grep -c '61428.0.16028' "$H_TRAPS_LOG" 2>/dev/null; }

[ "$(get .1.3.6.1.4.1.61428.16.1.1.0)" = 1 ] || fail "major revision"
[ "$(get .1.3.6.1.4.1.61428.16.1.2.0)" = 34 ] || fail "minor revision"
walk=$(h_snmp snmpwalk .1.3.6.1.4.1.61428.16) || fail "walk failed"
[ "$(printf '%s\n' "$walk" | grep -c "^$T\.")" = $(( N * 15 )) ] || fail "not $N rows of 15 columns"
if [ "$N" = 0 ]; then
  [ "$(get .1.3.6.1.4.1.61428.16.1.3.0)" = 2 ] || fail "condition without adapters"
  echo "fibre channel (no adapters): ok"
  exit 0
fi

# Rows in port order; an adapter's ports share its node WWN and have their own port WWNs.
i=0
for a in $(adapters); do
  for p in $(ports_of "$a"); do
    i=$(( i + 1 ))
    [ "$(get $T.6.$i)" = "$(key "$a" node_wwn)" ] || fail "row $i node WWN $(get $T.6.$i)"
    [ "$(get $T.12.$i)" = "$(key "$p" wwpn)" ] || fail "row $i port WWN $(get $T.12.$i)"
    [ "$(get $T.10.$i)" = "$(key "$a" serial)" ] || fail "row $i serial"
    pci=$(key "$a" pci)
    [ "$(get $T.15.$i)" = "${pci%.*}.${pci##*.}" ] || fail "row $i PCI address $(get $T.15.$i)"
    [ "$(get $T.11.$i)" = "Slot $(get $T.2.$i)" ] || fail "row $i slot text"
  done
done
h_snmp snmpget $T.16.1 | grep -q 'No Such Object' || fail "column 16 answered"

# Link-down at the first load: state 1 (status 1, condition 1), and no trap.
[ "$(get $T.4.$N)" = 1 ] || fail "first-load link-down status $(get $T.4.$N)"
[ "$(get $T.5.$N)" = 1 ] && [ "$(get $T.8.$N)" = 1 ] || fail "first-load link-down condition"
[ "$(traps)" = 0 ] || fail "trap at the first load"

# Online: status 2 at the next status check (one trap for the change).
status_is() { [ "$(get $T.4.$N)" = "$1" ]; }
h_host set fc "$LAST" state=online link=link-up
h_wait_for 20 status_is 2 || fail "port did not come online: $(get $T.4.$N)"
[ "$(get $T.5.$N)" = 2 ] || fail "online condition"
traps_are() { [ "$(traps)" = "$1" ]; }
h_wait_for 5 traps_are 1 || fail "$(traps) traps after coming online"

# Link-down after having been online: status 7, condition 4, one trap with its bindings.
h_host set fc "$LAST" state=linkdown link=link-down
h_wait_for 20 status_is 7 || fail "link-down status $(get $T.4.$N)"
[ "$(get $T.5.$N)" = 4 ] && [ "$(get $T.8.$N)" = 4 ] || fail "link-down condition"
[ "$(get .1.3.6.1.4.1.61428.16.1.3.0)" = 4 ] || fail "group condition"
h_wait_for 5 traps_are 2 || fail "$(traps) traps after link-down"
sleep 7
[ "$(traps)" = 2 ] || fail "trap repeated without a change"
trap=$(grep '61428.0.16028' "$H_TRAPS_LOG" | tail -1)
for want in ".1.3.6.1.2.1.1.5.0 = STRING: \"$(h_uname nodename)\"" \
            ".1.3.6.1.4.1.61428.11.2.11.1.0 = INTEGER: 16" "$T.11.$N = STRING: \"$(get $T.11.$N)\"" \
            "$T.1.$N = INTEGER: $N" "$T.4.$N = INTEGER: 7" "$T.3.$N = INTEGER: $(get $T.3.$N)" \
            "$T.10.$N = STRING: \"$(get $T.10.$N)\"" "$T.6.$N = STRING: \"$(get $T.6.$N)\"" \
            "$T.12.$N = STRING: \"$(get $T.12.$N)\""; do
  case $trap in *"$want"*) ;; *) fail "trap lacks $want: $trap" ;; esac
done

# Online in the library, "link-n/a" in the host's adapter list: link-down.
h_host set fc "$LAST" state=online link=link-n/a
sleep 7
status_is 7 || fail "link-n/a read as $(get $T.4.$N)"
h_host set fc "$LAST" state=online link=link-up
h_wait_for 20 status_is 2 || fail "port did not come back"

# A subsystem id the model table does not know: model code 18 (read at start).
h_stop orud
h_host set fc "$(adapters | head -1)" subsystem=7fff7fff
h_start orud "$(h_bin orud)"
model_known() { get $T.3.1 | grep -qx '[0-9]*'; }
h_wait_for 30 model_known || fail "orud did not come back"
[ "$(get $T.3.1)" = 18 ] || fail "unknown subsystem model code $(get $T.3.1)"
echo "fibre channel: ok"
