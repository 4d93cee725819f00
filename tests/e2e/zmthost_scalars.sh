# The host scalar group through a real master: walk order, skipped objects, values.
# profiles: any
source "$(dirname "$0")/../lib/harness.sh"

h_mkroot
touch "$ORU_HOST_ROOT/vmfs/devices/zarnio-d0ccb0"
h_start_master
h_start orud "$(h_bin orud)"
h_wait_for 20 h_syslog_has "---- orud done with initialize..." || fail "orud did not initialise"
H=.1.3.6.1.4.1.61428.11
answers() { h_snmp snmpget $H.1.1.0 | grep -q INTEGER; }
h_wait_for 10 answers || fail "the group does not answer"

# Walk order of the scalars (the file-system, running and installed software tables lie between
# them; the memory scalars come last).
walk=$(h_snmp snmpwalk $H) || fail "walk failed"
got=$(printf '%s\n' "$walk" | grep -o "^$H\.[0-9.]*" | grep -v "^$H\.2\.\(4\.1\|6\.1\|7\.2\)\." | sed "s/^$H\.//" | tr '\n' ' ')
want="1.1.0 1.2.0 1.3.0 2.2.1.0 2.2.2.0 2.2.3.0 2.2.4.0 2.2.5.0 2.2.6.0 2.2.7.0 2.2.12.0 2.2.13.0 2.4.2.0 2.7.3.0 2.8.1.0 2.10.1.0 2.10.7.0 2.13.1.0 2.13.2.0 2.13.3.0 2.13.4.0 "
[ "$got" = "$want" ] || fail "walk order: $got"
printf '%s\n' "$walk" | grep -q "^$H\.2\.4\.1\.1\.1\.0 = INTEGER: 0" || fail "file-system table not in the walk"

value() { h_snmp snmpget -Oqv "$H.$1"; }
check() { local v; v=$(value "$1"); [ "$v" = "$2" ] || fail "$1: '$v', want '$2'"; }
check 1.1.0 1
check 1.2.0 35
check 1.3.0 2
# The version texts from the profile's version query: update and patch appended when >= 1.
num() { case $1 in ''|*[!0-9]*) echo 0 ;; *) echo "$1" ;; esac; }
u=$(num "$(h_conf release_update)") p=$(num "$(h_conf release_patch)")
short="$(h_conf product_version) Build-$(h_conf build)"
[ "$u" -ge 1 ] && short="$short Update $u"
[ "$p" -ge 1 ] && short="$short Patch $p"
check 2.2.1.0 "\"$(h_conf product)\""
check 2.2.2.0 "\"$short\""
check 2.2.3.0 "\"$(h_conf product) $short\""
check 2.2.4.0 25
check 2.2.5.0 3
check 2.2.6.0 '"Server"'
check 2.2.7.0 '"Server"'
check 2.2.12.0 "\"$(h_uname nodename)\""
check 2.4.2.0 2
check 2.7.3.0 '"1.0.0"'
descr=$(h_snmp snmpget -Oqv -Ox $H.2.2.13.0 | tr -d ' \n"')
# Byte for byte the profile's uname -a line with its line end.
[ "$descr" = "$(head -n 1 "$ORU_HOST_ROOT/simdata/uname.txt" | od -An -tx1 | tr -d ' \n' | tr a-f A-F)" ] \
  || fail "2.2.13.0 is not the uname -a line with its line end"

octets() { h_snmp snmpget -Oqv -Ox "$H.$1" | tr -d '"' | tr -s ' \n' '\n' | grep -c '^[0-9A-F][0-9A-F]$'; }
[ "$(octets 2.8.1.0)" = 18 ] || fail "2.8.1.0 is $(octets 2.8.1.0) octets"
[ "$(octets 2.10.1.0)" = 80 ] || fail "2.10.1.0 is $(octets 2.10.1.0) octets"
[ "$(octets 2.10.7.0)" = 256 ] || fail "2.10.7.0 is $(octets 2.10.7.0) octets"
# Entry 11 of the status array: stat 1, cond 2, revision 1.35.
entry=$(h_snmp snmpget -Oqv -Ox $H.2.10.1.0 | tr -d '"' | tr -s ' \n' '\n' | grep '^[0-9A-F][0-9A-F]$' | sed -n '45,48p' | tr '\n' ' ')
[ "$entry" = "01 02 01 23 " ] || fail "status entry 11: $entry"

# Registered but never answered.
for o in 2.6.2.0 2.7.1.0 2.11.1.0; do
  h_snmp snmpget "$H.$o" | grep -q "No Such" || fail "$o answered"
done
echo "host scalars: ok"
