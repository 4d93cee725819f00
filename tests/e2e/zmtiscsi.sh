# The iSCSI group through the whole chain (zarnsim, tevid, orud): the instance, portal, session
# and connection tables from the profile's iSCSI listings; connections that go and come through
# host state send 169002 and 169001 and move the condition; the first load sends none; rows
# never share an index when entries come and go.
# profiles: any
source "$(dirname "$0")/../lib/harness.sh"

h_mkroot
# 120 s of the suite's clock (the tables' cache and refresh) are 6 real seconds.
export ORU_SIM_SPEED=20
B=.1.3.6.1.4.1.61428.169
LC=$ORU_HOST_ROOT/simdata/localcli
listing() { PATH=$ORU_HOST_ROOT/bin:$ORU_HOST_ROOT/sbin:$ORU_HOST_ROOT/simdata/tools "$ORU_HOST_ROOT/sbin/localcli" "$@"; }
# Expected values from the profile's own listings.
ADAPTERS=$(listing iscsi adapter list 2>/dev/null)
NHBA=$(( $(printf '%s\n' "$ADAPTERS" | grep -c .) - 2 ))
[ "$NHBA" -lt 0 ] && NHBA=0
col=$(printf '%s\n' "$ADAPTERS" | head -1 | awk '{ print index($0, "Description") }')
PORTALS=$(( $(listing iscsi adapter target portal list 2>/dev/null | grep -c .) - 2 ))
[ "$PORTALS" -lt 0 ] && PORTALS=0
sessions() { listing iscsi session list 2>/dev/null | grep -c 'Adapter:'; }
connections() { listing iscsi session connection list 2>/dev/null | grep -c 'Adapter:'; }
NSESS=$(sessions)

h_start_zarnsim
h_start tevid "$(h_bin tevid)"
h_wait_for 10 test -S "$ORU_HOST_ROOT/opt/orud/sockets/agentx/bmc" || fail "tevid does not listen"
h_start orud "$(h_bin orud)"
h_wait_for 30 h_syslog_has "---- orud done with initialize..." || fail "orud did not initialise"
get() { h_snmp snmpget "$1" | sed 's/^[^=]*= //; s/^[A-Za-z0-9]*: //; s/^"//; s/"$//'; }
traps() { grep -c "61428.0.$1" "$H_TRAPS_LOG" 2>/dev/null; }
cells() { h_snmp snmpwalk "$1" | grep -c "^$1\."; }
answers() { h_snmp snmpget $B.1.1.0 | grep -q 'INTEGER: 1'; }
h_wait_for 30 answers || fail "the group does not answer"

[ "$(get $B.1.2.0)" = 2 ] || fail "scalar 2"
[ "$(get $B.1.3.0)" = 2 ] || fail "condition at start"
walk=$(h_snmp snmpwalk $B) || fail "walk failed"
[ "$(printf '%s\n' "$walk" | grep -c "^$B.2.2.1.1\.")" = $(( NHBA * 12 )) ] || fail "not $NHBA instances"
[ "$(printf '%s\n' "$walk" | grep -c "^$B.2.3.1.1\.")" = $(( PORTALS * 13 )) ] || fail "not $PORTALS portals"
if [ "$NHBA" = 0 ]; then
  [ "$(printf '%s\n' "$walk" | grep -c "^$B.2.")" = 0 ] || fail "rows without adapters"
  echo "iscsi (no adapters): ok"
  exit 0
fi
[ "$(printf '%s\n' "$walk" | grep -c "^$B.2.11.1.1\.")" = $(( NSESS * 21 )) ] || fail "not $NSESS sessions"
NCONN=$(connections)
[ "$(printf '%s\n' "$walk" | grep -c "^$B.2.12.1.1\.")" = $(( NCONN * 20 )) ] || fail "not $NCONN connections"

# Each adapter's description from the header's "Description" column, its vendor from its details.
i=0
printf '%s\n' "$ADAPTERS" | tail -n +3 | while IFS= read -r line; do
  i=$(( i + 1 ))
  name=${line%% *}
  want=${line:$(( col - 1 ))}
  [ "$(get $B.2.2.1.1.2.$i)" = "$want" ] || fail "adapter $i description: $(get $B.2.2.1.1.2.$i)"
  vendor=$(listing iscsi adapter get -A "$name" | sed -n 's/^ *Vendor: //p')
  [ "$(get $B.2.2.1.1.5.$i)" = "$vendor" ] || fail "adapter $i vendor"
done || exit 1
# Portal addresses in list order; sessions' ids.
listing iscsi adapter target portal list | tail -n +3 | awk '{ print $3 }' > "$ORU_HOST_ROOT/tmp/want"
printf '%s\n' "$walk" | sed -n "s/^$B.2.3.1.1.6.[0-9.]* = STRING: \"\(.*\)\"/\1/p" | sort > "$ORU_HOST_ROOT/tmp/got"
[ "$(sort "$ORU_HOST_ROOT/tmp/want")" = "$(cat "$ORU_HOST_ROOT/tmp/got")" ] || fail "portal addresses"
[ "$(listing iscsi session list | sed -n 's/^ *ISID: //p' | sort)" = \
  "$(printf '%s\n' "$walk" | sed -n "s/^$B.2.11.1.1.8.[0-9.]* = STRING: \"\(.*\)\"/\1/p" | sort)" ] \
  || fail "session ids"
# Every connection belongs to a listed session.
sess_idx=$(printf '%s\n' "$walk" | sed -n "s/^$B.2.11.1.1.3.[0-9.]* = Gauge32: //p" | sort -u)
for s in $(printf '%s\n' "$walk" | sed -n "s/^$B.2.12.1.1.3.[0-9.]* = Gauge32: //p" | sort -u); do
  printf '%s\n' "$sess_idx" | grep -qx "$s" || fail "a connection of no listed session ($s)"
done
[ "$(traps 169001)" = 0 ] && [ "$(traps 169002)" = 0 ] || fail "traps at the first load"

# The profile's connection items: listed ones and spares.
ITEMS=$(h_host list iscsi)
listed() { for c in $ITEMS; do [ "$(h_host get iscsi "$c" listed)" = "$1" ] && echo "$c"; done; }
LISTED=($(listed true))
SPARES=($(listed false))
if [ "${#LISTED[@]}" -lt 2 ]; then
  echo "iscsi (no connection changes in this profile): ok"
  exit 0
fi
rows_are() { [ "$(cells $B.2.12.1.1.5)" = "$1" ]; }

# One goes: one 169002 with the adapter's description, condition 4.
LOST=${LISTED[1]}
h_host set iscsi "$LOST" listed=false
h_wait_for 30 rows_are $(( NCONN - 1 )) || fail "connection did not go"
traps_are() { [ "$(traps "$1")" = "$2" ]; }
h_wait_for 5 traps_are 169002 1 || fail "$(traps 169002) traps 169002"
[ "$(get $B.1.3.0)" = 4 ] || fail "condition after a lost connection: $(get $B.1.3.0)"
trap=$(grep '61428.0.169002' "$H_TRAPS_LOG")
for want in ".1.3.6.1.2.1.1.5.0 = STRING: \"$(h_uname nodename)\"" \
            ".1.3.6.1.4.1.61428.11.2.11.1.0 = INTEGER: 16" "$B.2.2.1.1.2 = STRING: \"$(get $B.2.2.1.1.2.1)\""; do
  case $trap in *"$want"*) ;; *) fail "trap lacks $want: $trap" ;; esac
done

# It comes back: one 169001, condition 2.
h_host set iscsi "$LOST" listed=true
h_wait_for 30 rows_are "$NCONN" || fail "connection did not come back"
h_wait_for 5 traps_are 169001 1 || fail "$(traps 169001) traps 169001"
[ "$(get $B.1.3.0)" = 2 ] || fail "condition after a new connection"
grep '61428.0.169001' "$H_TRAPS_LOG" | grep -q '61428.11.2.11.1.0 = INTEGER: 4' || fail "169001 flags"

# Entries come and go together: every row keeps an index of its own.
if [ "${#SPARES[@]}" -ge 1 ]; then
  h_host set iscsi "${LISTED[0]}" listed=false
  h_host set iscsi "${SPARES[0]}" listed=true
  # The tables load on requests: ask while waiting.
  swapped() { cells $B.2.12.1.1.5 > /dev/null; [ "$(traps 169002)" = 2 ] && [ "$(traps 169001)" = 2 ]; }
  h_wait_for 30 swapped || fail "traps for the swap: $(traps 169002) lost, $(traps 169001) new"
  rows_are "$NCONN" || fail "not $NCONN connections after the swap"
  idx=$(h_snmp snmpwalk $B.2.12.1.1.5 | sed "s/^$B.2.12.1.1.5.\([0-9.]*\) = .*/\1/")
  [ "$(printf '%s\n' "$idx" | sort -u | grep -c .)" = "$NCONN" ] || fail "two rows under one index: $idx"
  [ "$(cells $B.2.12.1.1)" = $(( NCONN * 20 )) ] || fail "rows incomplete after the swap"
fi
sleep 7
cells $B.2.12.1.1.5 > /dev/null
sleep 1
[ "$(traps 169001)" -le 2 ] && [ "$(traps 169002)" -le 2 ] || fail "traps without a change"
echo "iscsi: ok"
