# The file-system table: one row per "df" data line, undefined columns, the 120-second cache.
# profiles: any
source "$(dirname "$0")/../lib/harness.sh"

h_mkroot
touch "$ORU_HOST_ROOT/vmfs/devices/zarnio-d0ccb0"
# 120 s of the suite's clock are 12 real seconds: wide enough for a loaded machine.
export ORU_SIM_SPEED=10
h_start_master
h_start orud "$(h_bin orud)"
h_wait_for 20 h_syslog_has "---- orud done with initialize..." || fail "orud did not initialise"
T=.1.3.6.1.4.1.61428.11.2.4.1
RUNS=$ORU_HOST_ROOT/simdata/df.runs
runs() { [ -f "$RUNS" ] && wc -l < "$RUNS" || echo 0; }
[ "$(runs)" = 0 ] || fail "df ran before any request"

walk=$(h_snmp snmpwalk $T) || fail "walk failed"
[ "$(runs)" = 1 ] || fail "first walk ran df $(runs) times"
# Within the timeout the same load answers (checked first, while the window is young).
h_snmp snmpwalk $T > /dev/null || fail "second walk failed"
h_snmp snmpget $T.1.2.0 > /dev/null
[ "$(runs)" = 1 ] || fail "requests within the timeout ran df $(runs) times"
# The profile's df output as the host printed it: a heading, then one line per volume.
DF=$ORU_HOST_ROOT/simdata/df.txt
lines=$(tail -n +2 "$DF" | grep -c .)
[ "$lines" -gt 0 ] || fail "the profile's df lists no volumes"
[ "$(printf '%s\n' "$walk" | grep -c "^$T\.1\.")" = $(( lines * 9 )) ] || fail "not $lines rows of 9 columns"

# Each row follows its "df" line, in output order.
row=0
while read -r fs bytes used avail pct mount; do
  cell() { printf '%s\n' "$walk" | sed -n "s/^$T\.1\.$1\.$row = //p"; }
  [ "$(cell 1)" = "INTEGER: $row" ] || fail "row $row index: $(cell 1)"
  [ "$(cell 2)" = "STRING: \"$fs on $mount\"" ] || fail "row $row text: $(cell 2)"
  [ "$(cell 3)" = "INTEGER: $(( bytes / 1048576 ))" ] || fail "row $row size: $(cell 3)"
  [ "$(cell 4)" = "INTEGER: $(( used / 1048576 ))" ] || fail "row $row used: $(cell 4)"
  [ "$(cell 5)" = "INTEGER: ${pct%\%}" ] || fail "row $row percent: $(cell 5)"
  [ "$(cell 6)" = "INTEGER: -1" ] && [ "$(cell 7)" = "INTEGER: -1" ] || fail "row $row spares"
  [ "$(cell 8)" = "INTEGER: 2" ] || fail "row $row condition: $(cell 8)"
  [ "$(cell 9)" = "$(cell 2)" ] || fail "row $row column 9: $(cell 9)"
  row=$(( row + 1 ))
done < <(tail -n +2 "$DF" | grep .)

# Column 0 and column 10 are no objects; a row that does not exist is no instance.
h_snmp snmpget $T.1.0.0 $T.1.10.0 > "$ORU_HOST_ROOT/simdata/get.txt"
[ "$(grep -c "No Such Object" "$ORU_HOST_ROOT/simdata/get.txt")" = 2 ] || fail "columns 0 and 10: $(cat "$ORU_HOST_ROOT/simdata/get.txt")"
h_snmp snmpget $T.1.3.99 | grep -q "No Such Instance" || fail "row 99 answered"

# After the timeout exactly one reload.
sleep 13
h_snmp snmpwalk $T > /dev/null || fail "walk after the timeout failed"
h_snmp snmpget $T.1.3.1 > /dev/null
[ "$(runs)" = 2 ] || fail "after the timeout df ran $(runs) times in all"

# No volumes: after the next reload the walk passes from the table to the next object.
head -n 1 "$DF" > "$DF.new" && mv "$DF.new" "$DF"
sleep 13
walk=$(h_snmp snmpwalk .1.3.6.1.4.1.61428.11.2.4) || fail "walk of the empty table failed"
[ "$(printf '%s\n' "$walk" | cut -d' ' -f1)" = .1.3.6.1.4.1.61428.11.2.4.2.0 ] || fail "empty table walk: $walk"
echo "file-system table: ok"
