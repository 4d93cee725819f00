# The SCSI group through the whole chain (zarnsim's master, tevid, orud): the scalars, the SAS
# HBA and drive tables as the profile's controller library, device descriptions and path list
# give them; a drive the profile starts unhealthy sends its trap at the first load; a drive
# failed through the host state raises one trap 5022 and changes its row
# and the group's condition; without the library's configuration file, or with a library
# lacking its entry point, or with a configuration file others may write, the tables stay empty
# and the agent runs on.
# profiles: any
source "$(dirname "$0")/../lib/harness.sh"

h_mkroot
# 120 s of the suite's clock (the check period and the caches) are 6 real seconds.
export ORU_SIM_SPEED=20
ORUD=$(h_bin orud)
EXPECT="$H_SRC/tests/lib/sas_expect.py"
SCALARS=.1.3.6.1.4.1.61428.5.1
HBA=.1.3.6.1.4.1.61428.5.5.1.1
DRV=.1.3.6.1.4.1.61428.5.5.2.1
TRAP=.1.3.6.1.4.1.61428.0.5022

h_start_zarnsim
h_start tevid "$(h_bin tevid)"
h_wait_for 20 test -S "$ORU_HOST_ROOT/opt/orud/sockets/agentx/bmc" || fail "tevid did not listen"

start_orud() {
  : > "$ORU_HOST_ROOT/var/log/syslog.log"
  h_start orud "$ORUD"
  h_wait_for 30 h_syslog_has "---- orud done with initialize..." || fail "orud did not initialise"
  h_wait_for 30 h_snmp snmpget $SCALARS.1.0 || fail "the SCSI scalars do not answer"
}

walk() { { h_snmp snmpwalk $SCALARS; h_snmp snmpwalk $HBA; h_snmp snmpwalk $DRV; } | grep -v "No Such" | sort; }
expected() { python3 "$EXPECT" "$ORU_HOST_ROOT" | sort; }
matches() { [ "$(walk)" = "$(expected)" ]; }
rows_of() { h_snmp snmpwalk "$1" | grep "^$1\." | grep -v "No Such"; }
traps() { grep -c "4.1.0 = OID: $TRAP" "$H_TRAPS_LOG" 2>/dev/null || true; }

start_orud
matches || { diff <(expected) <(walk) >&2; fail "walk differs from the profile"; }
rows=$(h_snmp snmpwalk $DRV.1.1 | grep -c "^$DRV")
echo "SCSI group: $rows drives"
# The first load starts every row from status 2: a drive the profile starts unhealthy sends its
# trap then, a healthy one none.
unhealthy=$(expected | grep -c "^$DRV\.1\.5\..* = INTEGER: [^2]$" || true)
h_wait_for 10 eval '[ "$(traps)" -ge "$unhealthy" ]' || true
[ "$(traps)" = "$unhealthy" ] || fail "$(traps) traps 5022 at start, $unhealthy drives unhealthy"
start=$unhealthy

# A drive outside any logical drive fails: status 5 (size 0), condition 4, one trap.
drive=$(python3 "$EXPECT" "$ORU_HOST_ROOT" candidate)
if [ -n "$drive" ]; then
  # The row's values as the walk prints them (tab-separated).
  IFS=$'\t' read -r h d location model fw serial dtype addr <<< \
    "$(python3 "$EXPECT" "$ORU_HOST_ROOT" drive "$drive")"
  h_host set sas "$drive" state=failed || fail "cannot set the drive state"
  # Requests make main-loop passes, so the rotation reaches the SAS check.
  poke() { h_snmp snmpget $SCALARS.3.0 > /dev/null; [ "$(traps)" -ge $((start + 1)) ]; }
  h_wait_for 40 poke || fail "no trap 5022 for the failed drive $drive"
  h_wait_for 30 matches || { diff <(expected) <(walk) >&2; fail "rows after the failure"; }
  [ "$(h_snmp snmpget -Oqv $SCALARS.3.0)" = 4 ] || fail "group condition not 4"
  # Another check period passes without a second trap.
  for _ in $(seq 30); do h_snmp snmpget $SCALARS.3.0 > /dev/null; sleep 0.3; done
  [ "$(traps)" = $((start + 1)) ] || fail "$(( $(traps) - start )) traps 5022 for one failure"
  line=$(grep "4.1.0 = OID: $TRAP" "$H_TRAPS_LOG" | tail -n 1)
  want=".1.3.6.1.2.1.1.5.0 = STRING: \"$(h_uname nodename)\"	.1.3.6.1.4.1.61428.11.2.11.1.0 = INTEGER: 16	.1.3.6.1.4.1.61428.5.5.1.1.1.2.$h = "
  case $line in *"$want"*) ;; *) fail "trap 5022 first bindings: $line" ;; esac
  want="$DRV.1.3.$h.$d = $location	$DRV.1.1.$h.$d = INTEGER: $h	$DRV.1.2.$h.$d = INTEGER: $d	$DRV.1.5.$h.$d = INTEGER: 5	$DRV.1.16.$h.$d = $dtype	$DRV.1.4.$h.$d = $model	$DRV.1.7.$h.$d = $fw	$DRV.1.10.$h.$d = $serial	$DRV.1.17.$h.$d = $addr"
  case $line in *"$want"*) ;; *) fail "trap 5022 drive bindings: $line (want $want)" ;; esac
fi

h_stop orud
[ "$H_STATUS" = 0 ] || fail "orud ended with $H_STATUS"

CONF=$ORU_HOST_ROOT/opt/vize64/storlib.conf
if [ -f "$CONF" ]; then
  # Without the configuration file: no controller, no rows; the agent runs on.
  mv "$CONF" "$CONF.saved"
  start_orud
  h_syslog_has "sashba: Found [0] MegaRaid Controllers.  sasInitialized is [0]" || fail "no count message"
  [ -z "$(rows_of $HBA; rows_of $DRV)" ] || fail "rows without the library"
  [ "$(h_snmp snmpget -Oqv $SCALARS.2.0)" = 43 ] || fail "scalars without the library"
  h_stop orud
  [ "$H_STATUS" = 0 ] || fail "orud ended with $H_STATUS"

  # A configuration file others may write is not trusted: no library is loaded from it.
  cp "$CONF.saved" "$CONF"
  chmod 0666 "$CONF"
  start_orud
  h_syslog_has "storelibApi: $CONF is not a regular file writable by its owner only: not used" \
    || fail "a world-writable configuration file was used"
  [ -z "$(rows_of $HBA; rows_of $DRV)" ] || fail "rows from an untrusted configuration"
  h_stop orud
  [ "$H_STATUS" = 0 ] || fail "orud ended with $H_STATUS"
  chmod 0644 "$CONF"

  # A library without the entry point.
  mkdir -p "$ORU_HOST_ROOT/opt/vize64/lib"
  ln -sfn "$(cd "$H_BUILD" && pwd)/sim/storlib/libstorlib_noentry.so" "$ORU_HOST_ROOT/opt/vize64/lib/libnoentry.so"
  echo "/opt/vize64/lib/libnoentry.so" > "$CONF"
  start_orud
  h_syslog_has "storelibApi: Library loaded for MegaRAID SAS Controller." || fail "library not loaded"
  h_syslog_has "storelibApi: Unable to get Entry Point function address-ProcessLibCommandMR.Exiting.." \
    || fail "no entry-point message"
  [ -z "$(rows_of $HBA; rows_of $DRV)" ] || fail "rows without the entry point"
  h_snmp snmpget .1.3.6.1.4.1.61428.11.1.1.0 | grep -q "INTEGER: 1" || fail "the agent stopped answering"
  h_stop orud
  [ "$H_STATUS" = 0 ] || fail "orud ended with $H_STATUS"
fi
echo "SCSI group: ok"
