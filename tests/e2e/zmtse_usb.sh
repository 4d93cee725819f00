# The USB boot device through the whole chain: its one row of zmtSeUSBPortTable from the device
# listing, the USB device file and the log unit; new log events raise traps 1010 to 1014 with
# their bindings; an agent restart with the time-stamp file reports nothing twice, the first
# run after a host boot reports the whole cycle; dd's messages never reach orud's output. Without
# the device the table is empty and the log is never read.
# profiles: any
source "$(dirname "$0")/../lib/harness.sh"

ZARNSIM=$(h_bin zarnsim) || fail "no zarnsim"
h_mkroot
h_start zarnsim "$ZARNSIM" --root "$ORU_HOST_ROOT"
h_wait_for 10 test -e "$ORU_HOST_ROOT/vmfs/devices/zarnio-d0ccb0" || fail "zarnsim did not start"
h_start_master
ORUD=$(h_bin orud)
# 60 s of the suite's clock (the log's check period and the table's cache) are 1.5 real seconds.
export ORU_SIM_SPEED=40
TRAPS=$ORU_HOST_ROOT/simdata/logs/traps.log
T=.1.3.6.1.4.1.61428.1.2.15.1.1
STAMP=$ORU_HOST_ROOT/opt/orud/tmp/oruusb-tstamp.txt
RUNS=$ORU_HOST_ROOT/simdata/dd.runs
SEEN=0
since() { tail -n "+$(( SEEN + 1 ))" "$TRAPS" 2>/dev/null; }
mark() { SEEN=$(wc -l < "$TRAPS"); }
# orud's coldStart (the master sends one of its own when it starts)
cold() { since | grep -q '1.3.6.1.6.3.1.1.5.1.*61428.11.2.2.4.0.25'; }
traps_of() { since | grep "4.1.0 = OID: .1.3.6.1.4.1.61428.0.$1	" || true; }
count_of() { traps_of "$1" | grep -c . || true; }
usb_traps() { since | grep -cE '61428\.0\.101[0-4]	' || true; }
get() { h_snmp snmpget -Oqv "$T.$1.1" | tr -d '"' | sed 's/ *$//'; }
runs() { [ -f "$RUNS" ] && wc -l < "$RUNS" || echo 0; }
read_twice() { local n; n=$(runs); h_wait_for 15 ran_from "$(( n + 2 ))"; }
ran_from() { [ "$(runs)" -ge "$1" ]; }
start_orud() {
  mark
  h_start orud "$ORUD"
  h_wait_for 30 cold || fail "no coldStart"
}

# ----- what the profile holds -----
listing=$(cat "$ORU_HOST_ROOT"/simdata/localcli/storage_core_device_list.txt \
  "$ORU_HOST_ROOT"/simdata/localcli/storage_core_device_list.d/*.txt 2>/dev/null || true)
# The boot unit: the first USB block of the device's vendor and models, as "path|size|vendor".
boot=$(printf '%s\n' "$listing" | awk '
  /^[^ \t]/ { usb = 0; path = size = vendor = model = "" }
  /^ +Display Name:/ { usb = ($0 ~ /USB/) }
  /^ +Size:/ { size = $2 }
  /^ +Devfs Path:/ { path = $3 }
  /^ +Vendor:/ { vendor = $2 }
  /^ +Model:/ { model = $0 }
  /Boot Device:/ && usb && vendor ~ /Vantrel/ && (model ~ /Twin 8GB FlashSD/ || model ~ /32GB flashSD MIR/) {
    print path "|" size "|" vendor; exit }')

if [ -z "$boot" ]; then
  # No such device on this host: an empty table, and the log is never read.
  start_orud
  walk=$(h_snmp snmpwalk "${T%.1.1}") || fail "walk failed"
  case $walk in *"$T."*) fail "a USB port row without the device: $walk" ;; esac
  sleep 7
  [ "$(runs)" = 0 ] || fail "the log was read $(runs) times without the device"
  [ "$(usb_traps)" = 0 ] || fail "USB traps without the device"
  h_syslog_has "usb_vmware:  wren_found [0]" || fail "no 'wren_found [0]' in the system log"
  h_stop orud
  echo "USB port table (no device): ok"
  exit 0
fi
IFS='|' read -r boot_path boot_size boot_vendor <<< "$boot"

# The device's entry of the USB device file.
IFS='|' read -r product serial <<< "$(awk '
  /Vendor=/ && /Vendor=[^ ]*3d8b/ && /ProdID=[^ ]*4e1a/ { found = 1; next }
  found && /Manufacturer=/ { sub(/.*Manufacturer=/, ""); split($0, w, " "); man = w[1]; next }
  found && /Product=/ { sub(/.*Product=/, ""); prod = $0; next }
  found && /SerialNumber=/ { sub(/.*SerialNumber=/, ""); split($0, w, " "); print man " " prod "|" w[1]; exit }
' "$ORU_HOST_ROOT/vmfs/devices/usbdevices")"
[ -n "$serial" ] || fail "the profile's USB device file lacks the device"

# The log unit's state item and its log: events of the current (newest) cycle.
item=$(grep -l '^node=' "$ORU_HOST_ROOT"/simdata/state/usb/* 2>/dev/null | head -1)
[ -n "$item" ] || fail "no USB log unit in the profile's state"
LOG=$item.log
item=${item##*/}
cycle=$(tail -n 1 "$LOG" | cut -d: -f7)
current() { grep "^\([0-9]*:\)\{6\}$cycle:" "$LOG"; }
token4() { current | grep "$1" | tail -n 1 | awk '{ print $4 }'; }
part=$(token4 "Wren part number")
fw=$(token4 "Active Fw Version")
# Error Status: (write limit, read limit, write count, read count) per card.
status_of() { current | grep "Error Status SD$1 " | tail -n 1 | sed 's/.*= *(\([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\).*/\1 \2 \3 \4/'; }
read -r wl0 rl0 wc0 rc0 <<< "$(status_of 0)"
read -r wl1 rl1 wc1 rc1 <<< "$(status_of 1)"
hex2() { printf '%02X %02X' "$1" "$2"; }
syncs=$(current | grep -c "Card Sync Failed" || true)

# ----- first run after a host boot (no time-stamp file) -----
[ ! -e "$STAMP" ] || fail "time-stamp file in a new root"
start_orud
[ "$(count_of 1014)" = "$syncs" ] || fail "$(count_of 1014) card sync traps at start, the cycle has $syncs"
walk=$(h_snmp snmpwalk "${T%.1.1}" | sed 's/ *$//') || fail "walk failed"
# Octet columns in hex, whatever their bytes.
hexwalk=$(h_snmp snmpwalk -Ox "${T%.1.1}" | sed 's/ *$//') || fail "hex walk failed"
want() { printf '%s\n' "$walk" | grep -qxF "$T.$1.1 = $2" || fail "column $1 is not '$2': $(printf '%s\n' "$walk" | grep "^$T.$1.1 ")"; }
wanthex() { printf '%s\n' "$hexwalk" | grep -qxF "$T.$1.1 = Hex-STRING: $2" || fail "column $1 is not '$2': $(printf '%s\n' "$hexwalk" | grep "^$T.$1.1 ")"; }
want 1 "INTEGER: 1"
want 2 "INTEGER: 2"
want 3 '""'
want 4 "INTEGER: 3"
want 5 "STRING: \"$boot_path\""
want 6 "INTEGER: $boot_size"
want 7 "STRING: \"$boot_vendor\""
want 8 "STRING: \"$product\""
want 9 "STRING: \"$fw\""
want 10 "STRING: \"$serial\""
want 11 "STRING: \"$part\""
want 12 "INTEGER: 2"
wanthex 13 "$(hex2 "$rc0" "$rc1")"
wanthex 14 "$(hex2 "$wc0" "$wc1")"
wanthex 15 "$(hex2 "$rl0" "$rl1")"
wanthex 16 "$(hex2 "$wl0" "$wl1")"
want 18 "INTEGER: 1"
wanthex 22 "01 01"
[ "$(printf '%s\n' "$walk" | grep -c "^$T\.")" = 22 ] || fail "not one row of 22 columns: $walk"
h_snmp snmpget "$T.23.1" | grep -q "No Such" || fail "column 23 answered"
h_wait_for 10 test -s "$STAMP" || fail "no time-stamp file"
[ "$(cat "$STAMP")" = "$(tail -n 1 "$LOG" | cut -c1-24)" ] || fail "time stamp $(cat "$STAMP")"

# ----- new events -----
# event TEXT: appends it; waits for trap CODE within 60 s of the suite's clock and more.
event() { mark; h_host usb-event "$item" "$1" || fail "usb-event"; }
wait_trap_poll() { local i; for i in $(seq 150); do [ -n "$(traps_of "$1")" ] && break; sleep 0.1; done; [ -n "$(traps_of "$1")" ] || fail "no trap $1 after '$2'"; traps_of "$1" | head -1; }
has() { case $1 in *"$2"*) ;; *) fail "trap lacks '$2': $1" ;; esac; }
column_is() { local i v; for i in $(seq 100); do v=$(get "$1"); [ "$v" = "$2" ] && return; sleep 0.1; done; fail "column $1 is '$v', not '$2'"; }
common() {
  has "$1" ".1.3.6.1.2.1.1.5.0 = STRING: \"$(h_uname nodename)\""
  has "$1" ".1.3.6.1.4.1.61428.11.2.11.1.0 = INTEGER: $2"
  has "$1" "$T.1.1 = INTEGER: 1"
  has "$1" "$T.5.1 = STRING: \"$boot_path\""
  has "$1" "$T.10.1 = STRING: \"$serial\""
}

event "Redundancy lost, active card SD1"
line=$(wait_trap_poll 1012 "Redundancy lost")
common "$line" 12
has "$line" "$T.19.1 = INTEGER: 1"
column_is 19 1
column_is 17 3

event "Redundancy regained"
line=$(wait_trap_poll 1013 "Redundancy regained")
common "$line" 8
case $line in *"$T.19.1"*) fail "1013 carries column 19: $line" ;; esac
column_is 19 -1
column_is 17 2

# Write count up, read count as stored: only 1011.
event "Transfer Error card #1: WriteErrCnt = $(( wc1 + 2 )) ReadErrCnt = $rc1"
line=$(wait_trap_poll 1011 "a write error")
common "$line" 8
has "$line" "$T.20.1 = INTEGER: 2"
has "$line" "$T.14.1 = Hex-STRING: $(hex2 "$wc0" $(( wc1 + 2 )))"
has "$line" "$T.16.1 = "
# 1010 would have come first, from the same read.
[ "$(count_of 1010)" = 0 ] || fail "1010 for a read count that did not rise"
[ "$(usb_traps)" = 1 ] || fail "more than 1011 for a write error: $(since)"

# Read count up: 1010 with columns 13, 15 and 20.
event "Transfer Error card #0: WriteErrCnt = $wc0 ReadErrCnt = $(( rc0 + 3 ))"
line=$(wait_trap_poll 1010 "a read error")
has "$line" "$T.13.1 = Hex-STRING: $(hex2 $(( rc0 + 3 )) "$rc1")"
has "$line" "$T.15.1 = "
has "$line" "$T.20.1 = INTEGER: 1"
[ "$(usb_traps)" = 1 ] || fail "more than 1010 for a read error: $(since)"

event "Card Sync Failed on SD0, retrying"
wait_trap_poll 1014 "Card Sync Failed" > /dev/null
h_stop orud
[ "$H_STATUS" = 0 ] || fail "orud status $H_STATUS"
[ "$(cat "$STAMP")" = "$(tail -n 1 "$LOG" | cut -c1-24)" ] || fail "time stamp $(cat "$STAMP") after the events"

# ----- agent restart: the time-stamp file keeps what was reported -----
start_orud
read_twice || fail "the log is not read after a restart"
[ "$(usb_traps)" = 0 ] || fail "events reported again after a restart: $(since | grep -E '61428\.0\.101')"
column_is 17 2
column_is 19 -1
event "Card Sync Failed on SD1, retrying"
wait_trap_poll 1014 "Card Sync Failed after a restart" > /dev/null
h_stop orud

# ----- host boot: the time-stamp file goes, the whole cycle is reported -----
h_host boot || fail "host boot"
[ ! -e "$STAMP" ] || fail "the host boot left the time-stamp file"
start_orud
for code in 1010 1011 1012 1013; do [ "$(count_of $code)" = 1 ] || fail "$(count_of $code) traps $code after the boot"; done
[ "$(count_of 1014)" = $(( syncs + 2 )) ] || fail "$(count_of 1014) traps 1014 after the boot"
h_stop orud
[ "$H_STATUS" = 0 ] || fail "orud status $H_STATUS"
# The log unit was read many times; what dd says about its records never reaches orud's output.
[ "$(grep -c . "$ORU_HOST_ROOT/simdata/dd.runs")" -gt 1 ] || fail "the log unit was read only once"
grep -q "records in" "$ORU_HOST_ROOT/simdata/logs/orud.log" && fail "dd's output in orud's log: $(grep -m 2 "records" "$ORU_HOST_ROOT/simdata/logs/orud.log")"
echo "USB port table: ok"
