# Deadlines on the agent's thread: a processor answer that never comes costs the channel's read
# time-out (logged) and start-up goes on; a host command that never ends costs one command
# deadline (logged, killed with what it started) and the walk still answers.
# profiles: any
source "$(dirname "$0")/../lib/harness.sh"

ZARNSIM=$(h_bin zarnsim) || fail "no zarnsim"
ORUD=$(h_bin orud)
h_mkroot
h_start zarnsim "$ZARNSIM" --root "$ORU_HOST_ROOT"
h_wait_for 10 test -e "$ORU_HOST_ROOT/vmfs/devices/zarnio-d0ccb0" || fail "zarnsim did not start"
ctl() { "$ZARNSIM" ctl --root "$ORU_HOST_ROOT" --wait 10 "$@"; }
h_start_master

# The agent's first processor read (ZMHVM8, IPMI service 1) loses its answer.
ctl fault drop --svc 1 > /dev/null || fail "cannot set the fault"
start=$(date +%s)
h_start orud "$ORUD"
# Read time-out (5 s) times the tries the channel library makes (2 per exchange, 3 exchanges).
h_wait_for 40 h_syslog_has "---- orud done with initialize..." || fail "orud did not finish its start-up"
took=$(( $(date +%s) - start ))
[ "$took" -le 35 ] || fail "start-up took $took s"
h_syslog | grep -q "orud\[[0-9]*\]: zarnio: read on channel [0-9]* timed out after 5000 ms" ||
  fail "the failed read is not logged: $(h_syslog | tail -5)"
grep -q "fault: answer of .* (svc 1) dropped" "$ORU_HOST_ROOT/simdata/logs/zarnsim.log" ||
  fail "zarnsim dropped no answer of service 1"
h_stop orud
[ "$H_STATUS" = 0 ] || fail "orud exit status $H_STATUS"

# A "df" that never ends. 60 s of the suite's clock (the command deadline) are 1 real second.
export ORU_SIM_SPEED=60
cat > "$ORU_HOST_ROOT/bin/df" <<'SH'
#!/bin/sh
echo run >> "$ORU_HOST_ROOT/simdata/df.runs"
echo "Filesystem Bytes Used Available Use% Mounted on"
echo $$ > "$ORU_HOST_ROOT/simdata/df.pid"
exec sleep 1000
SH
chmod +x "$ORU_HOST_ROOT/bin/df"
h_start orud "$ORUD"
h_wait_for 20 h_syslog_has "orud ver" || fail "orud did not start again"
h_wait_for 40 eval '[ "$(h_syslog | grep -c -- "---- orud done with initialize...")" = 2 ]' ||
  fail "orud did not initialise again"
walk=$(h_snmp snmpwalk .1.3.6.1.4.1.61428.11) || fail "walk of the host arc failed"
printf '%s\n' "$walk" | grep -q '^.1.3.6.1.4.1.61428.11.1.1.0 = INTEGER: 1$' || fail "no host scalars: $walk"
printf '%s\n' "$walk" | grep -q '^.1.3.6.1.4.1.61428.11.2.10.7.0 = ' || fail "walk did not pass the table: $walk"
! printf '%s\n' "$walk" | grep -q '^.1.3.6.1.4.1.61428.11.2.4.1.1\.' || fail "file-system rows from a killed df"
[ "$(wc -l < "$ORU_HOST_ROOT/simdata/df.runs")" = 1 ] || fail "df ran $(wc -l < "$ORU_HOST_ROOT/simdata/df.runs") times"
h_syslog_has 'host command "df" did not end within 60 seconds: killed, its output discarded' ||
  fail "the killed df is not logged"
pid=$(cat "$ORU_HOST_ROOT/simdata/df.pid")
! kill -0 "$pid" 2>/dev/null || [ "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" = Z ] ||
  fail "df's sleep still runs"
h_stop orud
[ "$H_STATUS" = 0 ] || fail "orud exit status $H_STATUS"
echo "deadlines: ok"
