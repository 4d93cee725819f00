# Memory scalars, running software and installed software through the whole chain (snmpwalk ->
# the processor's master -> zarnsim -> tevid -> orud), with the values the profile's vsish, ps,
# bulletins and module list give; snmptable decoding the two host-resources tables.
# profiles: any
source "$(dirname "$0")/../lib/harness.sh"

h_mkroot
# 120 s of the suite's clock are 6 real seconds, 300 s are 15.
export ORU_SIM_SPEED=20
R=$ORU_HOST_ROOT
h_start_zarnsim
h_start tevid "$(h_bin tevid)"
h_wait_for 10 test -S "$R/opt/orud/sockets/agentx/bmc" || fail "tevid does not listen"
T0=$(h_sim_now)
h_start orud "$(h_bin orud)"
h_wait_for 30 h_syslog_has "AgentX subagent connected" || fail "orud did not connect"
MEM=.1.3.6.1.4.1.61428.11.2.13
answers() { h_snmp snmpget $MEM.1.0 | grep -q INTEGER; }
h_wait_for 20 answers || fail "the memory scalars do not answer through the chain"
h_wait_for 60 h_orud_initialised || fail "orud did not finish its start-up"

# ----- memory scalars: the start-up read, in MiB -----
kb() { sed -n "s/^   $2:\([0-9]*\).*/\1/p" "$R/simdata/vsish/$1.txt" | tail -1; }
comp=memory/comprehensive
stats=sched/globalStats/memory/memStats
want_mem() {
  echo "$MEM.1.0 = INTEGER: $(( $(kb $comp 'Physical memory estimate') / 1024 ))"
  echo "$MEM.2.0 = INTEGER: $(( $(kb $comp Free) / 1024 ))"
  echo "$MEM.3.0 = INTEGER: $(( $(kb $stats reserved-memory) / 1024 ))"
  echo "$MEM.4.0 = INTEGER: $(( $(kb $stats available-memory) / 1024 ))"
}
reads() { grep -c "get /memory/comprehensive" "$R/simdata/vsish.runs"; }
walk=$(h_snmp snmpwalk $MEM) || fail "memory walk failed"
[ "$walk" = "$(want_mem)" ] || fail "memory scalars: $walk"
[ "$(reads)" = 1 ] || fail "statistics read $(reads) times at start-up"
# At most one read per 300 s of the suite's clock since the start.
reads_bounded() {
  local most
  most=$(awk -v a="$(h_sim_now)" -v b="$T0" 'BEGIN { print 1 + int((a - b) / 300) }')
  [ "$(reads)" -le "$most" ] || fail "statistics read $(reads) times, at most $most due"
}
# The host's free memory changes; the agent shows it after its next refresh.
h_host set vsish memory.comprehensive Free=1048576 || fail "cannot change the free memory"

# ----- hrSWRunTable and zmtHoSwRunning from "ps -cCu" -----
PS=$R/simdata/ps.txt
col=$(head -1 "$PS" | awk '{ print index($0, "Command") - 1 }')
# World lines of the listing: "wid<TAB>name<TAB>path<TAB>params", user worlds only.
worlds() {
  tail -n +2 "$PS" | while IFS= read -r line; do
    read -r wid cid name _ <<< "$line"
    [ "$cid" != 0 ] && [ -n "$name" ] || continue
    cmd=${line:$col}
    path=${cmd%% *}
    rest=${cmd:${#path}}
    params=
    case $rest in " "[!" "]*) params=${rest:1}; params=${params%%  *} ;; esac
    printf '%s\t%s\t%s\t%s\n' "$wid" "${name:0:63}" "${path:0:127}" "${params:0:127}"
  done
}
str() { [ -n "$1" ] && echo "STRING: \"$1\"" || echo '""'; }
HR=.1.3.6.1.2.1.25.4.2.1
want_hrrun() {
  local c
  for c in 1 2 3 4 5 6 7; do
    worlds | sort -n | while IFS=$'\t' read -r wid name path params; do
      case $c in
        1) v="INTEGER: $wid" ;; 2) v=$(str "$name") ;; 3) v="OID: .0.0" ;;
        4) v=$(str "$path") ;; 5) v=$(str "$params") ;; 6) v="INTEGER: 4" ;; 7) v="INTEGER: 1" ;;
      esac
      echo "$HR.$c.$wid = $v"
    done
  done
}
runs() { [ -f "$R/simdata/ps.runs" ] && wc -l < "$R/simdata/ps.runs" || echo 0; }
[ "$(runs)" = 0 ] || fail "ps ran before any request"
walk=$(h_snmp snmpwalk .1.3.6.1.2.1.25.4.2) || fail "hrSWRunTable walk failed"
[ "$walk" = "$(want_hrrun)" ] || fail "hrSWRunTable: $(diff <(printf '%s\n' "$walk") <(want_hrrun) | head -20)"
if grep -q ' vmx -s foo  extra$' "$PS"; then
  printf '%s\n' "$walk" | grep -q "^$HR\.4\.[0-9]* = STRING: \"vmx\"$" || fail "vmx path"
  printf '%s\n' "$walk" | grep -q "^$HR\.5\.[0-9]* = STRING: \"-s foo\"$" || fail "vmx parameters"
fi
[ "$(tail -n +2 "$PS" | awk '$2 == 0' | wc -l)" -gt 0 ] || fail "the profile lists no kernel worlds"
[ "$(runs)" = 1 ] || fail "the hrSWRunTable walk ran ps $(runs) times"
for wid in $(tail -n +2 "$PS" | awk '$2 == 0 { print $1 }'); do
  printf '%s\n' "$walk" | grep -q "\.$wid = " && fail "kernel world $wid listed"
done

ZR=.1.3.6.1.4.1.61428.11.2.6.1.1
want_swrun() {
  local c n
  for c in $(seq 15); do
    n=0
    worlds | while IFS=$'\t' read -r wid name path params; do
      n=$(( n + 1 ))
      case $c in
        1) v="INTEGER: $n" ;; 2) v=$(str "${name:0:64}") ;; 3|4|5|11) v='""' ;;
        7|12) v="INTEGER: 2" ;; 14) v=$(str "$wid") ;; *) v="INTEGER: 1" ;;
      esac
      echo "$ZR.$c.$n = $v"
    done
  done
}
walk=$(h_snmp snmpwalk .1.3.6.1.4.1.61428.11.2.6.1) || fail "zmtHoSwRunning walk failed"
# Within the timeout the same load answers (checked at once, while the window is young).
again=$(h_snmp snmpwalk .1.3.6.1.4.1.61428.11.2.6.1)
[ "$(runs)" = 2 ] || fail "each running table loads once: ps ran $(runs) times"
[ "$again" = "$walk" ] || fail "a second walk within the timeout numbers the rows differently"
[ "$walk" = "$(want_swrun)" ] || fail "zmtHoSwRunning: $(diff <(printf '%s\n' "$walk") <(want_swrun) | head -20)"
reads_bounded

# Column 0 and the column after the last are no objects.
wid=$(worlds | head -1 | cut -f1)
got=$(h_snmp snmpget $HR.0.$wid $HR.8.$wid $ZR.0.1 $ZR.16.1 | grep -c "No Such Object")
[ "$got" = 4 ] || fail "columns 0 and after the last: $got of 4 are no objects"

# ----- zmtHoSwVer and hrSWInstalledTable from the bulletins -----
BUL=$R/var/db/esximg/bulletins
tagged() { sed -n "s:.*<$1>\(.*\)</$1>.*:\1:p" "$2" | head -1; }
attr() { sed -n "s:.*<$1[^>]* $2=\"\([^\"]*\)\".*:\1:p" "$3" | head -1; }
# Release date as DateAndTime octets in hex: the leading digits of each piece, 0 when none.
num() { local v=${1:0:$2}; v=${v%%[!0-9]*}; echo $(( 10#${v:-0} )); }
octets() {
  local y m d H M S
  IFS='-T:' read -r y m d H M S <<< "$1"
  y=$(num "$y" 4)
  printf '%02X %02X %02X %02X %02X %02X %02X 00' $(( y >> 8 )) $(( y & 255 )) "$(num "$m" 2)" \
    "$(num "$d" 2)" "$(num "$H" 2)" "$(num "$M" 2)" "$(num "$S" 2)"
}
# Components in inventory order: "name<TAB>vendor<TAB>version<TAB>summary<TAB>date".
components() {
  local f
  for f in $(cd "$BUL" && LC_ALL=C ls); do
    case $f in .*|*unstable*) continue ;; esac
    printf '%s\t%s\t%s\t%s\t%s\n' "$(attr componentNameSpec name "$BUL/$f")" "$(tagged vendor "$BUL/$f")" \
      "$(attr componentVersionSpec version "$BUL/$f")" "$(tagged summary "$BUL/$f")" "$(tagged releaseDate "$BUL/$f")"
  done
}
loaded_modules() { "$R/sbin/localcli" system module list | awk 'NR > 2 { print $1 }'; }
# status kind location of a component.
classify() {
  local name=$1 vendor=$2
  if [ "$vendor" = Vantrel ]; then
    case $name in
      *orud*|*vlx*) echo "2 3 /opt" ;;
      *zarn*|*dwp*) echo "2 2 /usr/lib/vmware/vmkmod" ;;
      *) echo "2 5 /opt" ;;
    esac
  else
    case $name in
      *plugin*|*libelxima*) echo "3 5 /usr/lib64/vmware" ;;
      *) echo "3 2 /usr/lib/vmware/vmkmod" ;;
    esac
  fi
}
SV=.1.3.6.1.4.1.61428.11.2.7.2.1
want_swver() {
  local c n mods
  mods=" $(loaded_modules | tr '\n' ' ') "
  for c in $(seq 9); do
    n=0
    components | while IFS=$'\t' read -r name vendor version summary date; do
      n=$(( n + 1 ))
      read -r status kind location <<< "$(classify "$name" "$vendor")"
      case $mods in *" $name "*) status=2 kind=2 ;; esac
      case $c in
        1) v="INTEGER: $n" ;; 2) v="INTEGER: $status" ;; 3) v="INTEGER: $kind" ;;
        4) v=$(str "$name") ;; 5) v=$(str "$summary") ;; 6) v="Hex-STRING: $(octets "$date") " ;;
        7) v=$(str "$location") ;; 8|9) v=$(str "$version") ;;
      esac
      echo "$SV.$c.$n = $v"
    done
  done
}
IN=.1.3.6.1.2.1.25.6.3.1
want_inst() {
  local c n
  for c in 1 2 3 4 5; do
    n=0
    components | while IFS=$'\t' read -r name vendor version summary date; do
      n=$(( n + 1 ))
      type=3
      [ "$vendor" = Vantrel ] && case $name in *zarn*|*dwp*) ;; *) type=4 ;; esac
      case $c in
        1) v="INTEGER: $n" ;; 2) v=$(str "${name%% *}") ;; 3) v="OID: .0.0" ;;
        4) v="INTEGER: $type" ;; 5) v="Hex-STRING: $(octets "$date") " ;;
      esac
      echo "$IN.$c.$n = $v"
    done
  done
}
# Dates are not printable: the tools show them in hex.
walk=$(h_snmp snmpwalk .1.3.6.1.4.1.61428.11.2.7.2) || fail "zmtHoSwVer walk failed"
[ "$walk" = "$(want_swver)" ] || fail "zmtHoSwVer: $(diff <(printf '%s\n' "$walk") <(want_swver) | head -20)"
walk=$(h_snmp snmpwalk .1.3.6.1.2.1.25.6.3) || fail "hrSWInstalledTable walk failed"
[ "$walk" = "$(want_inst)" ] || fail "hrSWInstalledTable: $(diff <(printf '%s\n' "$walk") <(want_inst) | head -20)"
got=$(h_snmp snmpget $SV.0.1 $SV.10.1 $IN.0.1 $IN.6.1 | grep -c "No Such Object")
[ "$got" = 4 ] || fail "columns 0 and after the last: $got of 4 are no objects"

# ----- snmptable decodes the two standard tables -----
table() {
  snmptable -M "$H_SRC/tests/mibs" -m HOST-RESOURCES-MIB -v2c -c "$H_COMMUNITY" -t 3 -r 1 \
    -Cf '|' -CB "127.0.0.1:$H_SNMP_PORT" "HOST-RESOURCES-MIB::$1"
}
# DateAndTime as the display hint shows it: 2019-11-5,8:9:10.0
hinted() {
  local o
  read -ra o <<< "$(octets "$1")"
  printf '%d-%d-%d,%d:%d:%d.%d' $(( 16#${o[0]}${o[1]} )) $(( 16#${o[2]} )) $(( 16#${o[3]} )) \
    $(( 16#${o[4]} )) $(( 16#${o[5]} )) $(( 16#${o[6]} )) $(( 16#${o[7]} ))
}
types=(unknown unknown operatingSystem deviceDriver application)
want_run_table() {
  echo 'hrSWRunIndex|hrSWRunName|hrSWRunID|hrSWRunPath|hrSWRunParameters|hrSWRunType|hrSWRunStatus'
  worlds | sort -n | while IFS=$'\t' read -r wid name path params; do
    echo "$wid|$name|ccitt.0|$path|$params|application|running"
  done
}
want_inst_table() {
  local n=0
  echo 'hrSWInstalledIndex|hrSWInstalledName|hrSWInstalledID|hrSWInstalledType|hrSWInstalledDate'
  printf '%s\n' "$(want_inst)" | sed -n "s/^$IN\.4\.\([0-9]*\) = INTEGER: //p" > "$R/simdata/types"
  components | while IFS=$'\t' read -r name vendor version summary date; do
    n=$(( n + 1 ))
    echo "$n|${name%% *}|ccitt.0|${types[$(sed -n "${n}p" "$R/simdata/types")]}|$(hinted "$date")"
  done
}
body() { sed -n '3,$p'; }
t=$(table hrSWRunTable) || fail "snmptable hrSWRunTable failed"
[ "$(printf '%s\n' "$t" | body)" = "$(want_run_table)" ] \
  || fail "snmptable hrSWRunTable: $(diff <(printf '%s\n' "$t" | body) <(want_run_table) | head -20)"
if grep -q ' vmx -s foo  extra$' "$PS"; then
  printf '%s\n' "$t" | grep -q '|vmx|ccitt.0|vmx|-s foo|application|running$' || fail "no vmx row: $t"
fi
t=$(table hrSWInstalledTable) || fail "snmptable hrSWInstalledTable failed"
[ "$(printf '%s\n' "$t" | body)" = "$(want_inst_table)" ] \
  || fail "snmptable hrSWInstalledTable: $(diff <(printf '%s\n' "$t" | body) <(want_inst_table) | head -20)"
# A release date without a time part shows 0:0:0.
components | awk -F'\t' '$5 !~ /T/ { print $1 }' | while read -r name; do
  printf '%s\n' "$t" | grep -q "^[0-9]*|$name|ccitt.0|[a-zA-Z]*|[0-9]*-[0-9]*-[0-9]*,0:0:0.0$" \
    || fail "date without time of $name: $t"
done

# ----- a module loaded at run time marks its component after the next reload -----
# The first component of another vendor that is not a listed module.
mods=" $(loaded_modules | tr '\n' ' ') "
n=0 target=
while IFS=$'\t' read -r name vendor _; do
  n=$(( n + 1 ))
  [ "$vendor" != Vantrel ] || continue
  case $mods in *" $name "*) continue ;; esac
  case $name in *[!A-Za-z0-9_.:-]*) continue ;; esac
  target=$name
  break
done < <(components)
[ -n "$target" ] || fail "the profile has no other vendor's component to load as a module"
before=$(classify "$target" other)
[ "$(h_snmp snmpget -Oqv $SV.2.$n $SV.3.$n | tr '\n' ' ')" = "${before% *} " ] \
  || fail "$target before: $(h_snmp snmpget -Oqv $SV.2.$n $SV.3.$n | tr '\n' ' ')"
h_host set modules "$target" loaded=true enabled=true || fail "cannot load $target"
# Shown once the 120-second cache has expired (6 real seconds).
marked() { [ "$(h_snmp snmpget -Oqv $SV.2.$n $SV.3.$n | tr '\n' ' ')" = "2 2 " ]; }
h_wait_for 30 marked || fail "$target loaded: not status 2 kind 2"
walk=$(h_snmp snmpwalk .1.3.6.1.4.1.61428.11.2.7.2)
[ "$walk" = "$(want_swver)" ] || fail "zmtHoSwVer after the module: $(diff <(printf '%s\n' "$walk") <(want_swver) | head)"

# ----- memory: the rotation reads again once 300 s have passed -----
reads_bounded
# Requests make main-loop passes, so the rotation comes round to the memory turn.
refreshed() { h_snmp snmpget -Oqv $MEM.2.0 | grep -qx 1024; }
h_wait_for 30 refreshed || fail "free memory not refreshed after 300 s: $(h_snmp snmpget -Oqv $MEM.2.0)"
[ "$(reads)" -ge 2 ] || fail "refreshed without a second read"
reads_bounded
# Hosts of 3 and 16 TiB: KiB figures beyond 32 bits, MiB figures right.
for tib in 3 16; do
  kib=$(( tib << 30 )) free=$(( (tib << 30) / 4 * 3 ))
  h_host set vsish memory.comprehensive Physical_memory_estimate=$kib Free=$free || fail "set memory"
  h_host set vsish sched.globalStats.memory.memStats reserved-memory=$kib available-memory=$free \
    || fail "set paging memory"
  want="$(( kib / 1024 )) $(( free / 1024 )) $(( kib / 1024 )) $(( free / 1024 )) "
  large() { [ "$(h_snmp snmpget -Oqv $MEM.1.0 $MEM.2.0 $MEM.3.0 $MEM.4.0 | tr '\n' ' ')" = "$want" ]; }
  h_wait_for 30 large || fail "$tib TiB: $(h_snmp snmpget -Oqv $MEM.1.0 $MEM.2.0 $MEM.3.0 $MEM.4.0 | tr '\n' ' '), want $want"
done

# ----- an empty bulletin directory leaves both software tables empty -----
rm -f "$BUL"/*
verEmpty() { [ "$(h_snmp snmpgetnext .1.3.6.1.4.1.61428.11.2.7.2 | cut -d' ' -f1)" = .1.3.6.1.4.1.61428.11.2.7.3.0 ]; }
h_wait_for 30 verEmpty || fail "zmtHoSwVer not empty: $(h_snmp snmpgetnext .1.3.6.1.4.1.61428.11.2.7.2)"
instEmpty() {
  case $(h_snmp snmpgetnext .1.3.6.1.2.1.25.6.3 | cut -d' ' -f1) in
    .1.3.6.1.2.1.25.6.3.*) return 1 ;;
  esac
}
h_wait_for 30 instEmpty || fail "hrSWInstalledTable not empty: $(h_snmp snmpgetnext .1.3.6.1.2.1.25.6.3)"
echo "memory, running and installed software: ok"
