# NIC link monitoring through the whole chain (snmpget -> snmpd -> zarnsim -> tevid -> orud):
# no trap at start, a link taken down with the host-state command gives one 18012 within 30
# simulated seconds and condition 4, up again 18011 and condition 2; a NIC down from the start
# stays condition 1 without a trap; a refresh runs each listing once, at most once a minute;
# links of 100 and 400 Gbit/s show in every speed column.
# profiles: any
source "$(dirname "$0")/../lib/harness.sh"

h_mkroot "${ORU_TEST_PROFILE:-default}"
# 30 s of the suite's clock are 6 real seconds, the 60-second refresh 12.
export ORU_SIM_SPEED=5
DUE=12.5   # real seconds until the table's cache and the NIC state are due again
STATE=$ORU_HOST_ROOT/simdata/state/nic
RUNS=$ORU_HOST_ROOT/simdata/localcli.runs
sim() { "$H_SRC/oru-sim" "$@" --root "$ORU_HOST_ROOT"; }
value() { sed -n "s/^$2=//p" "$STATE/$1" | tail -n 1; }

# NICs in listing order; one that is up and one that is down at start, from the profile.
mapfile -t NICS < <(for f in "$STATE"/*; do n=${f##*/}; case $n in *.log|*.tmp|.*) ;; *) echo "$n" ;; esac; done | sort -V)
UP= DOWN=
for i in "${!NICS[@]}"; do
  case $(value "${NICS[$i]}" link) in
    up) [ -n "$UP" ] || { UP=${NICS[$i]}; UPX=$((i + 1)); } ;;
    *) [ -n "$DOWN" ] || { DOWN=${NICS[$i]}; DOWNX=$((i + 1)); } ;;
  esac
done
[ -n "$UP" ] && [ -n "$DOWN" ] || fail "profile needs a NIC up and a NIC down at start"

h_start_zarnsim
h_start tevid "$(h_bin tevid)"
h_wait_for 10 test -S "$ORU_HOST_ROOT/opt/orud/sockets/agentx/bmc" || fail "tevid does not listen"
h_start orud "$(h_bin orud)"
N=.1.3.6.1.4.1.61428.18
T=$N.2.2.1.1
get() { h_snmp snmpget -Oqv "$@" 2>/dev/null; }
h_wait_for 30 sh -c "[ \"\$(snmpget -m '' -v2c -c $H_COMMUNITY -Oqv -t 3 -r 1 127.0.0.1:$H_SNMP_PORT $N.1.1.0 2>/dev/null)\" = 1 ]" \
  || fail "the NIC scalars do not answer through the chain"
h_wait_for 60 h_orud_initialised || fail "orud did not finish its start-up"
nictraps() { grep -c "61428.0.1801[12]" "$H_TRAPS_LOG" 2>/dev/null || true; }

# Uptime of the simulated host in seconds now (as the platform computes it).
uptime_now() {
  awk -v u="$(sed -n 's/^uptime=//p' "$ORU_HOST_ROOT/simdata/host.conf")" -v n="$(h_sim_now)" \
      -v e="$(cat "$ORU_HOST_ROOT/simdata/epoch")" 'BEGIN { printf "%d", u + (n - e) }'
}
# Polls until CMD holds or SIM seconds passed. Every request is one pass of the agent's main
# loop, and the link check has one turn in seven: seven requests a round keep it turning.
poll_until() {
  local sim=$1 end; shift
  end=$(awk -v n="$(h_sim_now)" -v s="$sim" 'BEGIN { printf "%.2f", n + s }')
  while awk -v n="$(h_sim_now)" -v e="$end" 'BEGIN { exit !(n < e) }'; do
    "$@" && return 0
    for _ in 1 2 3 4 5 6 7; do get $N.1.1.0 > /dev/null; done
  done
  "$@"
}

# Start: the group and the map condition are ok although a NIC is down; no NIC trap.
[ "$(get $N.1.2.0)" = 45 ] || fail "minor revision"
[ "$(get $N.1.3.0)" = 2 ] || fail "NIC condition at start: $(get $N.1.3.0)"
[ "$(get $N.2.2.2.0)" = 2 ] || fail "map condition at start: $(get $N.2.2.2.0)"
[ "$(get $T.10.$UPX)" = 2 ] && [ "$(get $T.11.$UPX)" = 2 ] || fail "$UP at start: $(get $T.10.$UPX) $(get $T.11.$UPX)"
[ "$(get $T.21.$UPX)" = "\"$UP\"" ] || fail "column 21 of $UP: $(get $T.21.$UPX)"
speed=$(value "$UP" speed)
[ "$(get $T.19.$UPX)" = "$speed" ] || fail "speed of $UP: $(get $T.19.$UPX)"
for col in 10 11 14 17 19; do
  want=1; case $col in 14|19) want=0 ;; 17) want=0 ;; esac
  got=$(get $T.$col.$DOWNX)
  case $col in 17) got=${got%%:*} ;; esac
  [ "$got" = "$want" ] || fail "$DOWN down from the start: column $col is $got"
done
poll_until 35 false
[ "$(nictraps)" = 0 ] || fail "NIC trap at start: $(grep 61428.0.1801 "$H_TRAPS_LOG")"

# Within the minute nothing runs again however many requests arrive; then one refresh.
count() { grep -c "^network_" "$RUNS" 2>/dev/null || echo 0; }
per_key() { grep "^network_" "$RUNS" | sort | uniq -c | awk '{print $2 "=" $1}'; }
sleep $DUE
h_snmp snmpwalk $N > /dev/null || fail "walk"
before=$(per_key)
n0=$(count)
for _ in 1 2 3; do h_snmp snmpwalk $N > /dev/null; get $N.2.2.2.0 > /dev/null; done
[ "$(count)" = "$n0" ] || fail "requests within the minute ran $(( $(count) - n0 )) more listings"
sleep $DUE
h_snmp snmpwalk $N > /dev/null || fail "walk after the minute"
get $N.2.2.2.0 > /dev/null
after=$(per_key)
delta=$(join -t= <(printf '%s\n' "$before" | sort) <(printf '%s\n' "$after" | sort) | awk -F= '{print $1 "=" $3 - $2}' | sort)
want=$(printf '%s\n' network_ip_interface_ipv4_get=2 network_ip_interface_ipv6_address_list=2 \
  network_ip_interface_list=1 network_ip_route_ipv4_list=2 network_nic_list=1 \
  network_vswitch_dvs_vmware_list=1 network_vswitch_standard_list=1 | sort)
[ "$delta" = "$want" ] || fail "one refresh ran: $(echo $delta)"

# Link down: one 18012 within 30 s with flags 16 and object 6 = 4; conditions 4.
low=$(uptime_now)
sim host set nic "$UP" link=down || fail "host set link=down"
lost() { [ "$(grep -c "61428.0.18012" "$H_TRAPS_LOG")" -ge 1 ]; }
poll_until 30 lost || fail "no 18012 within 30 s"
high=$(uptime_now)
trap=$(grep "61428.0.18012" "$H_TRAPS_LOG")
[ "$(printf '%s\n' "$trap" | wc -l)" = 1 ] || fail "more than one 18012: $trap"
case $trap in *".1.3.6.1.4.1.61428.11.2.11.1.0 = INTEGER: 16"*) ;; *) fail "18012 flags: $trap" ;; esac
case $trap in *".1.3.6.1.4.1.61428.18.2.3.1.1.14.$UPX = INTEGER: 4"*) ;; *) fail "18012 object 6: $trap" ;; esac
case $trap in *".1.3.6.1.2.1.1.5.0 = STRING: "*) ;; *) fail "18012 sysName: $trap" ;; esac
[ "$(get $N.1.3.0)" = 4 ] || fail "NIC condition after the drop: $(get $N.1.3.0)"
[ "$(get $N.2.2.2.0)" = 4 ] || fail "map condition after the drop: $(get $N.2.2.2.0)"
sleep $DUE
[ "$(get $T.10.$UPX)" = 4 ] || fail "column 10 after the drop: $(get $T.10.$UPX)"
[ "$(get $T.11.$UPX)" = 5 ] || fail "column 11 after the drop: $(get $T.11.$UPX)"
[ "$(get $T.19.$UPX)" = 0 ] || fail "column 19 after the drop: $(get $T.19.$UPX)"
ticks=$(h_snmp snmpget -Oqvt $T.17.$UPX)
[ "$ticks" -ge $(( low * 100 )) ] && [ "$ticks" -le $(( (high + 1) * 100 )) ] \
  || fail "column 17 $ticks not the uptime at the drop ($low .. $high s)"

# Link up again: 18011 with flags 8 and object 6 = 2; conditions back to 2.
sim host set nic "$UP" link=up || fail "host set link=up"
restored() { [ "$(grep -c "61428.0.18011" "$H_TRAPS_LOG")" -ge 1 ]; }
poll_until 30 restored || fail "no 18011 within 30 s"
trap=$(grep "61428.0.18011" "$H_TRAPS_LOG")
case $trap in *".1.3.6.1.4.1.61428.11.2.11.1.0 = INTEGER: 8"*) ;; *) fail "18011 flags: $trap" ;; esac
case $trap in *".1.3.6.1.4.1.61428.18.2.3.1.1.14.$UPX = INTEGER: 2"*) ;; *) fail "18011 object 6: $trap" ;; esac
[ "$(get $N.1.3.0)" = 2 ] || fail "NIC condition after the link came back: $(get $N.1.3.0)"
[ "$(get $N.2.2.2.0)" = 2 ] || fail "map condition after the link came back"
sleep $DUE
[ "$(get $T.10.$UPX)" = 2 ] && [ "$(get $T.11.$UPX)" = 2 ] || fail "columns 10/11 after the link came back"
[ "$(nictraps)" = 2 ] || fail "NIC traps: $(grep 61428.0.1801 "$H_TRAPS_LOG")"
grep "61428.0.1801" "$H_TRAPS_LOG" | grep -q "18.2.3.1.1.14.$DOWNX " && fail "trap for $DOWN"
[ "$(get $T.10.$DOWNX)" = 1 ] || fail "$DOWN no longer condition 1"

# Links of 100 and 400 Gbit/s: every speed column right (Mbit/s beyond 16 bits; bit/s beyond
# 32 bits: 0 in the adapter and map columns, the largest Gauge32 in ifSpeed).
P=$N.2.3.1.1
[ "$(value "$UP" duplex)" = full ] && code=9 || code=1
for speed in 100000 400000; do
  sim host set nic "$UP" speed=$speed || fail "host set speed=$speed"
  sleep $DUE
  got=$(get $P.36.$UPX $P.33.$UPX $P.34.$UPX $T.19.$UPX $T.14.$UPX .1.3.6.1.2.1.2.2.1.5.$UPX | tr '\n' ' ')
  [ "$got" = "$speed 0 $code $speed 0 4294967295 " ] || fail "speed $speed: columns 36 33 34, map 19 14, ifSpeed: $got"
done
[ "$(nictraps)" = 2 ] || fail "a NIC trap for a speed change: $(grep 61428.0.1801 "$H_TRAPS_LOG")"

h_stop orud
[ "$H_STATUS" = 0 ] || fail "orud status $H_STATUS"
echo "NIC link monitoring: ok"
