# kelnd against the simulated processor's health log: the start-up records, the usage timer with
# interval EV 9 = 60, the logical-disk passes, a cleared log, a processor reset, SIGTERM, and a
# processor without a health log.
# profiles: any
source "$(dirname "$0")/../lib/harness.sh"

h_mkroot
export ORU_SIM_SPEED=20
P=$ORU_HOST_ROOT/simdata
h_start zarnsim "$(h_bin zarnsim)" --root "$ORU_HOST_ROOT"
h_wait_for 20 h_zarnsim_ctl ping || fail "zarnsim does not answer"
h_zarnsim_ctl set-var ZMHVM9 u32:60 || fail "set ZMHVM9"
h_zarnsim_ctl set-var ZMHVMA u32:60 || fail "set ZMHVMA"

# The health log as "./oru-sim keln" prints it.
dump() { ORU_SIM_BUILD=$H_BUILD "$H_SRC/oru-sim" keln --root "$ORU_HOST_ROOT"; }
# Records of a code in the dump (its name as the descriptor gives it).
records() { dump | grep -c "^#[0-9]* .* code $1 \"" || true; }
status() { h_zarnsim_ctl status | sed -n "s/^keln\.$1 //p"; }
# at_least CODE N: the dump holds N records of the code or more.
at_least() { [ "$(records "$1")" -ge "$2" ]; }
# Simulated seconds of the records of a code, one per line.
times() {
  dump | sed -n "s/^#[0-9]* \([0-9-]* [0-9:]*\) feeder [0-9]* code $1 .*/\1/p" |
    while read -r d t; do date -d "$d $t" +%s; done
}

# Expected from the profile: services are the "ps -cCu" lines after the heading, up to the
# line count minus 3, that have a command; drivers the module list's data lines; software the
# bulletins; logical disks the file-system list's data lines.
ps_lines=$(wc -l < "$P/ps.txt")
services=$(awk -v n=$((ps_lines - 3)) 'NR > 1 && NR <= n + 1 && NF >= 4' "$P/ps.txt" | wc -l)
drivers=$(awk 'NR > 2 && NF > 0' "$P/localcli/system_module_list.txt" | wc -l)
software=$(ls "$ORU_HOST_ROOT/var/db/esximg/bulletins" | wc -l)
volumes=$(awk 'NR > 2 && NF > 0' "$P/localcli/storage_filesystem_list.txt" | wc -l)
df_lines=$(awk 'NR > 1 && NF > 0' "$P/df-u.txt" | wc -l)
cpus=$(grep -c 'CPU:' "$P/localcli/hardware_cpu_list.txt")
load1=$(awk -F': *' '/Load 1 Minute:/ { split($2, v, "."); print v[1] * 100 + substr(v[2] "00", 1, 2) }' \
  "$P/localcli/system_process_stats_load_get.txt")
# A listed module on two PCI functions or more, and its functions as kelnd writes them.
pci=$(cat "$P"/localcli/hardware_pci_list.d/*.txt | awk '/^   Address:/ { a = $2 } /^   Module Name:/ { print $3, a }')
multi=
for m in $(awk '$1 != "None" { n[$1]++ } END { for (m in n) if (n[m] > 1) print m }' <<<"$pci" | sort); do
  awk 'NR > 2 { print $1 }' "$P/localcli/system_module_list.txt" | grep -qx "$m" && { multi=$m; break; }
done
multi_text=$(awk -v m="$multi" '$1 == m { split($2, p, /[:.]/); printf "%s%s:%s:%s:%02x", sep, p[1], p[2], p[3], p[4]; sep = " " }' <<<"$pci")

h_start kelnd "$(h_bin kelnd)"
last_software() { dump | grep -q 'code 7 "Software": Flags=0x0002'; }
h_wait_for 90 last_software \
  || fail "no software records after start"

d=$(dump)
grep -q '^class 1 "ORU"$' <<<"$d" || fail "no class ORU"
grep -q '^feeder 1 "ORU" class 1 main flags 0x00000000 size 962 ' <<<"$d" || fail "no main feeder"
grep -q "^feeder 2 \"ORU\" class 1 array flags 0x0c000000 element 8 count $cpus " <<<"$d" \
  || fail "no array feeder of $cpus CPUs"
[ "$(grep -c '^  code ' <<<"$d")" = 19 ] || fail "not 19 code descriptors"
grep -q '^    field 1 "PCPU 0 UTIL %" number(4)$' <<<"$d" || fail "no processor usage fields"
[ "$(records 1)" = 1 ] || fail "OS Boot not logged once"
grep -q 'code 3 "OS Info": Type=5 Vendor=5 Bits=64 ' <<<"$d" || fail "no OS Info"
[ "$(records 6)" = "$services" ] || fail "services: $(records 6), expected $services"
[ "$(records 5)" = "$drivers" ] || fail "drivers: $(records 5), expected $drivers"
[ "$(records 7)" = "$software" ] || fail "software: $(records 7), expected $software"
for code in 5 6 7; do
  [ "$(grep -c "code $code \"[A-Za-z]*\": Flags=0x0001 (first)" <<<"$d")" = 1 ] || fail "code $code: no single first"
  [ "$(grep -c "code $code \"[A-Za-z]*\": Flags=0x0002 (last)" <<<"$d")" = 1 ] || fail "code $code: no single last"
done
[ -n "$multi" ] || fail "the profile has no module on two PCI functions"
grep -q "code 5 \"Driver\": .* Name=\"$multi\" .* Text 6=\"$multi_text\"" <<<"$d" \
  || fail "$multi without its PCI functions $multi_text"
grep -q 'code 6 "Service": .* Name="hostd" File="hostd" Version="N/A" Timestamp="20' <<<"$d" \
  || fail "hostd without its time stamp"
grep -q 'code 6 "Service": .* Name="orud" .* Vendor="Vantrel"' <<<"$d" || fail "orud not Vantrel's"
[ "$(records 11)" = 0 ] || fail "usage before the start delay"
start=$(times 7 | tail -1)

# Usage: about 360 simulated seconds after the loop starts, then one every 60.
h_wait_for 90 at_least 13 3 \
  || fail "fewer than three processor usage records"
mapfile -t usage < <(times 11)
first=$(( usage[0] - start ))
[ "$first" -ge 355 ] && [ "$first" -le 480 ] || fail "first usage $first s after the start"
for i in 1 2; do
  gap=$(( usage[i] - usage[i-1] ))
  [ "$gap" -ge 60 ] && [ "$gap" -le 100 ] || fail "usage records $gap s apart"
done
[ "$(records 12)" -ge 3 ] || fail "no memory usage records"
d=$(dump)
grep -q 'code 11 "OS Usage": Cartel Count=[1-9][0-9]* World Count=[1-9][0-9]* CPU Load Avg (1 min)='"$load1"' ' <<<"$d" \
  || fail "OS usage values"
grep -q "code 13 \"Processor Usage\": .*\[$((cpus - 1))\] PCPU 0 USED %=[0-9]" <<<"$d" \
  || fail "processor usage of $cpus CPUs"

# Logical disks: one pass after the start delay, nothing on later passes without change.
[ "$(records 21)" = "$volumes" ] || fail "logical disks: $(records 21), expected $volumes"
[ "$(records 22)" = "$df_lines" ] || fail "disk usage: $(records 22), expected $df_lines"
grep -q 'code 21 "OS Logical Disk": Index=1 Maximum Capacity=[0-9]* Volume Identifier="[^"]' <<<"$d" \
  || fail "logical disk fields"
n13=$(records 13)
h_wait_for 30 at_least 13 $((n13 + 2)) \
  || fail "usage records stopped"
[ "$(records 21)" = "$volumes" ] && [ "$(records 22)" = "$df_lines" ] || fail "disk records on a pass without change"

# A cleared log: the next status check logs the static records again and refreshes the disks.
h_zarnsim_ctl keln-clear || fail "keln-clear"
h_wait_for 30 at_least 22 "$df_lines" \
  || fail "disk usage records missing after the clear"
[ "$(records 3)" = 1 ] && [ "$(records 6)" = "$services" ] && [ "$(records 5)" = "$drivers" ] \
  && [ "$(records 7)" = "$software" ] || fail "static records after the clear"
[ "$(records 21)" = "$volumes" ] || fail "logical disks after the clear"
[ "$(records 1)" = 0 ] || fail "OS Boot again within the same boot"

# A processor reset: kelnd registers and uploads again before its next record.
regs=$(status registrations)
uploads=$(status descriptor_uploads)
infos=$(records 3)
h_zarnsim_ctl reset || fail "reset"
h_wait_for 40 at_least 3 $((infos + 1)) \
  || fail "no static records after the reset"
[ "$(status registrations)" = $((regs + 2)) ] || fail "registrations after the reset: $(status registrations)"
[ "$(status descriptor_uploads)" = $((uploads * 2)) ] || fail "uploads after the reset: $(status descriptor_uploads)"

# SIGTERM: OS Shutdown last, both feeders released.
h_stop kelnd TERM 20
[ "$H_STATUS" = 0 ] || fail "kelnd ended with $H_STATUS"
d=$(dump)
tail -1 <<<"$d" | grep -q 'code 2 "OS Shutdown"$' || fail "OS Shutdown is not the last record"
[ "$(grep -c '^feeder [12] .* handle none$' <<<"$d")" = 2 ] || fail "feeders not released"
h_syslog_has "kelnlogger:  Completed shutdown." || fail "no shutdown message"

# A processor without a health log: kelnd logs nothing and idles until SIGTERM.
h_zarnsim_ctl keln-available 0 || fail "keln-available"
before=$(dump | grep -c '^#')
regs=$(status registrations)
h_start kelnd "$(h_bin kelnd)"
h_wait_for 20 h_syslog_has "Keln System is not supported on this server." || fail "no 'not supported' message"
sleep 2
[ "$(dump | grep -c '^#')" = "$before" ] || fail "records while the log is not available"
[ "$(status registrations)" = "$regs" ] || fail "registrations while the log is not available"
h_stop kelnd TERM 20
[ "$H_STATUS" = 0 ] || fail "idle kelnd ended with $H_STATUS"
[ "$(dump | grep -c '^#')" = "$before" ] || fail "records at the idle kelnd's shutdown"
echo "ok"
