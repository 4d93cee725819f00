# The Entity MIB through the whole chain (snmpwalk -> snmpd -> zarnsim -> tevid -> orud): the
# server row from the profile's SMBIOS table, the host SNMP agent's row from its configuration
# and interface listing, the engine ID once SNMPv3 users are set, gone while host SNMP is
# disabled and back once it is enabled again; the host community in no log.
source "$(dirname "$0")/../lib/harness.sh"

h_mkroot default
# The logical table's 300-second cache passes in 15 real seconds.
export ORU_SIM_SPEED=20
P=.1.3.6.1.2.1.47.1.1.1.1
L=.1.3.6.1.2.1.47.1.2.1.1
CONF=$ORU_HOST_ROOT/etc/vmware/snmp.xml
INTF=$ORU_HOST_ROOT/simdata/python/intf-mgmt.txt
# Traces on (root-owned marker files), to show that the community never reaches the log.
if [ "$(id -u)" = 0 ]; then touch "$ORU_HOST_ROOT/tmp/orudebug.text" "$ORU_HOST_ROOT/tmp/entity.text"; fi

h_start_zarnsim
# The processor's master serves no Entity MIB of its own: what a walk shows is orud's.
own=$(h_snmp snmpwalk .1.3.6.1.2.1.47 | grep "^\.1\.3\.6\.1\.2\.1\.47\.")
[ -z "$own" ] || fail "the master serves the Entity MIB itself: $own"
h_start tevid "$(h_bin tevid)"
h_wait_for 10 test -S "$ORU_HOST_ROOT/opt/orud/sockets/agentx/bmc" || fail "tevid does not listen"
h_start orud "$(h_bin orud)"
answers() { h_snmp snmpget $P.2.1 | grep -q "STRING"; }
h_wait_for 40 answers || fail "the physical table does not answer through the chain"
h_wait_for 60 h_orud_initialised || fail "orud did not finish its start-up"

# Expected values from the profile: KEY of the first "type N" record of the SMBIOS text.
smb() {
  awk -v t="$1" -v k="$2" '
    /^type / { in_t = ($2 == t) }
    in_t && $1 == k { sub(/^[^=]*= */, ""); sub(/ *#.*$/, ""); gsub(/"/, ""); print; exit }
  ' "$ORU_HOST_ROOT/simdata/smbios.txt"
}
conf() { sed -n "s:.*<$1>\([^<]*\)</$1>.*:\1:p" "$CONF" | head -1; }
get() { h_snmp snmpget -Oqv "$1"; }
check() { local v; v=$(get "$1"); [ "$v" = "$2" ] || fail "$1: '$v', want '$2'"; }

maker=$(smb 1 manufacturer) product=$(smb 1 product_name)
walk=$(h_snmp snmpwalk .1.3.6.1.2.1.47.1.1) || fail "walk of the physical table"
[ "$(printf '%s\n' "$walk" | grep -c "^$P\.[0-9]*\.1 = ")" = 18 ] || fail "not one row of 18 columns: $walk"
check $P.1.1 1
check $P.2.1 "\"$maker $product\""
check $P.3.1 .0.0
check $P.4.1 0
check $P.5.1 4
check $P.6.1 -1
check $P.7.1 '"smbios"'
check $P.8.1 '""'
check $P.9.1 "\"$(smb 0 version)\""
check $P.10.1 '""'
check $P.11.1 "\"$(smb 1 serial_number | cut -c1-31)\""
check $P.12.1 "\"$maker\""
check $P.13.1 "\"$product\""
check $P.14.1 '""'
check $P.15.1 '""'
check $P.16.1 1
date=$(smb 0 release_date)  # MM/DD/YYYY
y=$((10#${date:6:4})) m=$((10#${date:0:2})) d=$((10#${date:3:2}))
want=$(printf '%02X %02X %02X %02X 00 00 00 00' $((y >> 8)) $((y & 255)) "$m" "$d")
got=$(h_snmp snmpget -Oqv -Ox $P.17.1 | tr -d '"\n' | sed 's/ *$//')
[ "$got" = "$want" ] || fail "manufacturing date '$got', want '$want' for $date"
check $P.18.1 "\"urn:uuid:$(smb 1 uuid)\""
[ "$(h_snmp snmpget $P.0.1 $P.19.1 | grep -c "No Such Object")" = 2 ] || fail "columns 0 and 19 answered"
h_snmp snmpget $P.2.2 | grep -q "No Such Instance" || fail "a second physical row answered"

# The logical row: the host agent is enabled in the profile.
[ "$(conf enable)" = true ] || fail "the profile's host SNMP is not enabled"
version=$(get .1.3.6.1.4.1.61428.11.2.2.3.0 | tr -d '"')
address=$(sed -n "/IPv4/{s/.*'Address': '\([^']*\)'.*/\1/p;q}" "$INTF")
logical_row() {
  check $L.1.1 1
  check $L.2.1 "\"$version SNMP Agent over IPv4\""
  check $L.3.1 .1.3.6.1.2.1
  check $L.4.1 "\"$(conf communities | cut -d, -f1)\""
  check $L.5.1 "\"$address\""
  check $L.6.1 .1.3.6.1.2.1.100.1.1
  # The engine ID only when SNMPv3 users exist.
  if [ -n "$(conf users)" ]; then check $L.7.1 "\"$(conf engineid)\""; else check $L.7.1 '""'; fi
  check $L.8.1 '""'
}
walk=$(h_snmp snmpwalk .1.3.6.1.2.1.47.1.2) || fail "walk of the logical table"
[ "$(printf '%s\n' "$walk" | grep -c "^$L\.[0-9]*\.1 = ")" = 8 ] || fail "not one row of 8 columns: $walk"
logical_row

# The host's own command changes its configuration (it rewrites snmp.xml); a later load shows it.
snmp_set() { "$ORU_HOST_ROOT/sbin/localcli" system snmp set "$@" || fail "snmp set $*"; }
rows() { h_snmp snmpwalk .1.3.6.1.2.1.47.1.2 | grep -c "^$L\."; }
no_row() { [ "$(rows)" = 0 ]; }
one_row() { [ "$(rows)" = 8 ]; }
COMMUNITY=kilo9ro4711
snmp_set --communities "$COMMUNITY" --users "zmtmon/5f2c8a09b1d4e37a/-/auth"
[ "$(conf users)" != "" ] && [ "$(conf communities)" = "$COMMUNITY" ] || fail "snmp.xml not rewritten"
engine_shown() { [ "$(get $L.7.1)" = "\"$(conf engineid)\"" ]; }
h_wait_for 60 engine_shown || fail "SNMPv3 users: column 7 is not the engine ID: $(get $L.7.1)"
logical_row

# Host SNMP disabled: no row after the next load.
snmp_set --enable false
[ "$(conf enable)" = false ] || fail "snmp.xml not rewritten"
h_wait_for 60 no_row || fail "the logical row stays while host SNMP is disabled"
h_snmp snmpget $L.2.1 | grep -q "No Such Instance" || fail "disabled: column 2 still answers"

# Enabled again: the row is back at a later load.
snmp_set --enable true
h_wait_for 60 one_row || fail "the logical row does not come back once host SNMP is enabled"
logical_row

# The host's community never reaches a log.
if grep -rqF -- "$COMMUNITY" "$ORU_HOST_ROOT/var/log" "$ORU_HOST_ROOT/simdata/logs/orud.log"; then
  fail "the host's community is in a log"
fi
if [ "$(id -u)" = 0 ]; then
  h_syslog_has "entity_vmware:  Detected CHANGE IN VMWARE SNMP XML FILE!" || fail "no entity traces"
fi
echo "entity MIB: ok"
