# Requests of every size through the whole chain: GETs of 1 to 300 varbinds (one column
# repeated, and a mix of the longest text values the agent serves) and a GETBULK of 40 varbinds
# with max-repetitions 100. Each gets every value or the SNMP error tooBig (when the request or
# its answer does not fit one carrier packet) within 2 s, the agent answers a scalar straight
# after, and the link never goes down: no farewell, no new session, no reconnect.
# profiles: any
source "$(dirname "$0")/../lib/harness.sh"

h_mkroot
# Real time: the tables the walk below loaded stay cached while the requests run.
export ORU_SIM_SPEED=1
SYSLOG=$ORU_HOST_ROOT/var/log/syslog.log
ZLOG=$ORU_HOST_ROOT/simdata/logs/zarnsim.log
SCALAR=.1.3.6.1.4.1.61428.11.1.1.0
OUT=$ORU_HOST_ROOT/simdata/answer.txt
scalar_answers() { h_snmp snmpget "$SCALAR" 2>/dev/null | grep -q "^$SCALAR = INTEGER: "; }
count() { grep -cF -- "$1" "$2" 2>/dev/null; }

h_start_zarnsim
h_start tevid "$(h_bin tevid)"
h_wait_for 10 test -S "$ORU_HOST_ROOT/opt/orud/sockets/agentx/bmc" || fail "tevid does not listen"
h_start orud "$(h_bin orud)"
h_wait_for 30 scalar_answers || fail "orud does not answer"
h_wait_for 60 h_orud_initialised || fail "orud did not finish its start-up"

# What the agent serves, from its own walk of the profile's host: the installed-software names
# (one column) and every text value, longest first.
WALK=$ORU_HOST_ROOT/simdata/walk.txt
{ h_snmp snmpwalk .1.3.6.1.4.1.61428; h_snmp snmpwalk .1.3.6.1.2.1.25; } > "$WALK" 2>&1 \
  || fail "walk: $(tail -2 "$WALK")"
COLUMN=$(grep -m1 '^.1.3.6.1.2.1.25.6.3.1.2\.' "$WALK" | cut -d' ' -f1)
[ -n "$COLUMN" ] || fail "no installed software in the walk"
mapfile -t LONGEST < <(awk -F' = STRING: ' 'NF == 2 { print length($2), $1 }' "$WALK" \
  | sort -rn | head -40 | cut -d' ' -f2)
[ "${#LONGEST[@]}" -ge 5 ] || fail "too few text values: ${#LONGEST[@]}"
links=$(count "AgentX subagent connected" "$SYSLOG")
proxies=$(count "BMC Proxy Connected." "$SYSLOG")

# n OIDs: the column repeated, or the longest text values in turn.
oids() {
  local i
  for i in $(seq 0 $(($1 - 1))); do
    if [ "$2" = column ]; then echo "$COLUMN"; else echo "${LONGEST[$((i % ${#LONGEST[@]}))]}"; fi
  done
}
# The answer holds every value the walk has for the OIDs, or the error tooBig.
answered() {
  local n=$1 want
  if grep -q "^Error in packet" "$OUT"; then grep -q "^Reason: (tooBig)" "$OUT"; return; fi
  [ "$(grep -c ' = ' "$OUT")" = "$n" ] || return 1
  while read -r want; do
    grep -qxF -- "$want" "$WALK" || { h_log "not as walked: $want"; return 1; }
  done < <(grep ' = ' "$OUT")
}

# net-snmp's tools send at most 128 OIDs: larger GETs go through tests/lib/snmp_get.py, whose
# answer is tooBig or every binding without an exception.
get_many() {
  python3 "$H_SRC/tests/lib/snmp_get.py" 127.0.0.1 "$H_SNMP_PORT" "$H_COMMUNITY" 2 "$@" > "$OUT" \
    || return 1
  grep -q "^error 1 " "$OUT" && return 0  # tooBig
  [ "$(sed -n 's/^values //p' "$OUT")" = "$#" ] && ! grep -q " 0x8[0-2]$" "$OUT"
}

for kind in column longest; do
  for n in 1 50 100 110 127 128 200 300; do
    mapfile -t list < <(oids "$n" "$kind")
    if [ "$n" -le 128 ]; then
      # -Cf: the manager takes the answer as it comes, without asking again for less.
      h_snmp snmpget -t 2 -r 0 -Cf "${list[@]}" > "$OUT" 2>&1 \
        || grep -q "^Error in packet" "$OUT" || fail "GET of $n ($kind): $(head -3 "$OUT")"
      answered "$n" || fail "GET of $n ($kind): $(head -3 "$OUT")"
      h_log "GET of $n ($kind): $(grep -m1 '^Reason:' "$OUT" || echo "$n values")"
    else
      get_many "${list[@]}" || fail "GET of $n ($kind): $(head -3 "$OUT")"
      h_log "GET of $n ($kind): $(head -1 "$OUT")"
    fi
    scalar_answers || fail "no scalar after the GET of $n ($kind)"
  done
done

mapfile -t list < <(oids 40 longest)
h_snmp snmpbulkget -t 2 -r 0 -Cn0 -Cr100 "${list[@]}" > "$OUT" 2>&1 \
  || grep -q "^Error in packet" "$OUT" || fail "GETBULK: $(head -3 "$OUT")"
grep -q "^Error in packet" "$OUT" || [ "$(grep -c ' = ' "$OUT")" -ge 40 ] \
  || fail "GETBULK: $(head -3 "$OUT")"
scalar_answers || fail "no scalar after the GETBULK"

[ "$(count "AgentX subagent connected" "$SYSLOG")" = "$links" ] || fail "orud opened a new session"
[ "$(count "BMC Proxy Connected." "$SYSLOG")" = "$proxies" ] || fail "a new proxy connection"
h_syslog_has "AgentX link to the master ended" && fail "the link ended: $(grep 'link to the master' "$SYSLOG")"
grep -q "farewell" "$ZLOG" && fail "a farewell: $(grep farewell "$ZLOG")"
echo "agentx sizes: ok"
