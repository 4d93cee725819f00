#!/usr/bin/env bash
# Event-to-trap latency per trap source, through the whole chain (zarnsim's master, tevid,
# orud): the time of the suite's clock from a host-state change to its trap at the processor's
# trap receiver, median and maximum over EVENTS changes per source, on an idle agent and under a
# steady walk load, on the default and the large profile.
#   bench/trap_latency.sh --build DIR [--quick] [--profiles "default large"]
# prints the rows of bench/run's table (| figure | value | target | |); progress on stderr.
# --quick: the default profile alone (still at least five events per source).
set -u
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${ORU_BENCH_BUILD:-$SRC/build-bench}
PROFILES="default large"
EVENTS=5
while [ $# -gt 0 ]; do
  case $1 in
    --build) BUILD=$2; shift 2 ;;
    --quick) PROFILES=default; shift ;;
    --profiles) PROFILES=$2; shift 2 ;;
    --events) EVENTS=$2; shift 2 ;;
    *) echo "usage: bench/trap_latency.sh --build DIR [--quick] [--profiles LIST] [--events N]" >&2; exit 2 ;;
  esac
done
source "$SRC/scripts/lib/hostroot.sh"
# Simulated time runs this much faster: a 60-second check period takes 3 real seconds.
export ORU_SIM_SPEED=20
say() { printf '%s\n' "$*" >&2; }
die() { say "trap_latency: $*"; exit 1; }
bin() { oru_find_bin "$BUILD" "$1" || die "no $1 in $BUILD"; }

ROOTS=() PIDS=()
cleanup() {
  local pid r
  for pid in "${PIDS[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null; done
  for r in "${ROOTS[@]}"; do oru_kill_root "$r"; done
  wait 2>/dev/null
  [ -n "${ORU_KEEP_ROOT:-}" ] && return
  for r in "${ROOTS[@]}"; do case $r in /tmp/oru.*) rm -rf "$r" ;; esac; done
  ROOTS=() PIDS=()
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start() {  # start ROOT NAME CMD...
  local root=$1 name=$2; shift 2
  ORU_HOST_ROOT=$root setsid "$@" >>"$root/simdata/logs/$name.log" 2>&1 </dev/null &
  PIDS+=("$!")
}
answers() { snmpget -m "" -v2c -c public -On -t 2 -r 0 "127.0.0.1:$1" "$2" 2>/dev/null | grep -qv "No Such"; }
chain_up() {  # chain_up PROFILE -> R, PORT, TRAPS
  local dir
  dir=$(oru_profile_dir "$SRC" "$1") || die "no profile $1"
  R=$(mktemp -d /tmp/oru.XXXXXX) || die mktemp
  ROOTS+=("$R")
  oru_layout_root "$SRC" "$dir" "$R" "$(bin smbiosc)" || die "laying out $1"
  PORT=$(oru_free_port)
  TRAPS=$R/simdata/logs/traps.log
  start "$R" zarnsim "$(bin zarnsim)" --root "$R" --snmp-port "$PORT" --trap-port "$(oru_free_port "$PORT")"
  oru_wait_for 20 answers "$PORT" 1.3.6.1.2.1.1.3.0 || die "zarnsim's master does not answer"
  start "$R" tevid "$(bin tevid)"
  oru_wait_for 10 test -S "$R/opt/orud/sockets/agentx/bmc" || die "tevid does not listen"
  start "$R" orud "$(bin orud)"
  oru_wait_for 60 answers "$PORT" 1.3.6.1.4.1.61428.11.1.1.0 || die "orud does not answer"
  oru_wait_for 60 grep -q "done with initialize" "$R/var/log/syslog.log" || die "orud did not start"
  sleep 3  # past the start-up's first checks
}
host() { oru_host "$R" "$@" >/dev/null || die "host $*"; }
sim_now() {
  awk -v n="$(date +%s.%N)" -v e="$(cat "$R/simdata/epoch")" -v s="$ORU_SIM_SPEED" \
    'BEGIN { printf "%.2f", e + (n - e) * s }'
}
count() { grep -cE "61428\.0\.($1)[[:space:]]" "$TRAPS" 2>/dev/null || true; }

# One event: the change, then the simulated seconds until a trap matching CODES arrives (or
# "lost" after LIMIT simulated seconds).
measure() {  # measure CODES LIMIT CHANGE...
  local codes=$1 limit=$2 n t0 now; shift 2
  n=$(count "$codes")
  t0=$(sim_now)
  "$@"
  while [ "$(count "$codes")" = "$n" ]; do
    now=$(sim_now)
    awk -v a="$t0" -v b="$now" -v l="$limit" 'BEGIN { exit !(b - a > l) }' && { echo lost; return; }
    sleep 0.02
  done
  awk -v a="$t0" -v b="$(sim_now)" 'BEGIN { printf "%.1f\n", b - a }'
}

# The sources: name, check period (s), trap codes, the two changes that alternate. The items
# are the profile's own.
first_nic_up() {
  local f
  for f in $(ls "$R/simdata/state/nic" | sort -V); do
    case $f in *.log|*.tmp|.*) continue ;; esac
    grep -q "^link=up" "$R/simdata/state/nic/$f" && { echo "$f"; return; }
  done
}
listed_iscsi() {
  local c
  for c in $(oru_host "$R" list iscsi); do
    [ "$(oru_host "$R" get iscsi "$c" listed)" = true ] && { echo "$c"; return; }
  done
}
sources() {  # lines: name|period|codes|change A|change B
  local nic sas disk fc iscsi nvme usb
  nic=$(first_nic_up)
  [ -n "$nic" ] && echo "NIC link down / up|30|18012 18011|set nic $nic link=down|set nic $nic link=up"
  sas=$(python3 "$SRC/tests/lib/sas_expect.py" "$R" candidate 2>/dev/null)
  [ -n "$sas" ] && echo "SAS drive failed / online|120|5022|set sas $sas state=failed|set sas $sas state=online"
  disk=$(python3 "$SRC/tests/lib/ide_expect.py" "$R" disks 2>/dev/null | head -1 | cut -d'|' -f2)
  [ -n "$disk" ] && echo "SATA disk failed / ok|60|14004 14008|set drive $disk smart=failed|set drive $disk smart=ok"
  fc=$(grep -l '^adapter=' "$R"/simdata/state/fc/* 2>/dev/null | xargs -r grep -l '^state=online' | head -1)
  fc=${fc##*/}
  [ -n "$fc" ] && echo "FC link down / up|120|16028|set fc $fc state=linkdown link=link-down|set fc $fc state=online link=link-up"
  iscsi=$(listed_iscsi)
  [ -n "$iscsi" ] && echo "iSCSI connection gone / back (no status check: its table's load)|120|169001 169002|set iscsi $iscsi listed=false|set iscsi $iscsi listed=true"
  nvme=$(oru_host "$R" list nvme 2>/dev/null | head -1)
  [ -n "$nvme" ] && echo "NVMe temperature high / normal|120|1015 1016|set nvme $nvme temperature=344|set nvme $nvme temperature=318"
  usb=$(grep -l '^node=' "$R"/simdata/state/usb/* 2>/dev/null | head -1)
  usb=${usb##*/}
  [ -n "$usb" ] && echo "USB event (redundancy lost / regained)|60|1010 1011 1012 1013 1014|usb-event $usb Redundancy lost, active card SD1|usb-event $usb Redundancy regained"
}

stats() {  # stats VALUE... -> "median max lost"
  local lost
  lost=$(printf '%s\n' "$@" | grep -c '^lost$')
  printf '%s\n' "$@" | grep -v '^lost$' | sort -n | awk -v lost="$lost" '{ v[++n] = $1 }
    END {
      if (n == 0) { printf "- - %d", lost; exit }
      printf "%.1f %.1f %d", v[int((n + 1) / 2)], v[n], lost
    }'
}

for profile in $PROFILES; do
  for load in idle walks; do
    say "trap latency: $profile profile, $load"
    chain_up "$profile"
    walker=
    if [ "$load" = walks ]; then
      # A steady load: one bulk walk of the vendor subtree after the other.
      ( while :; do snmpbulkwalk -m "" -v2c -c public -On -t 5 -r 0 "127.0.0.1:$PORT" \
          1.3.6.1.4.1.61428 >/dev/null 2>&1; done ) &
      walker=$!
      PIDS+=("$walker")
    fi
    while IFS='|' read -r name period codes a b; do
      codes=${codes// /|}
      limit=$((period * 3))
      vals=()
      for ((i = 0; i < EVENTS; i++)); do
        if ((i % 2 == 0)); then change=$a; else change=$b; fi
        read -r -a words <<<"$change"
        if [ "${words[0]}" = usb-event ]; then
          vals+=("$(measure "$codes" "$limit" host usb-event "${words[1]}" "${change#usb-event "${words[1]}" }")")
        else
          vals+=("$(measure "$codes" "$limit" host "${words[@]}")")
        fi
        # Two lost in a row: this source raises nothing in this setting.
        ((i >= 1)) && [ "${vals[i]}" = lost ] && [ "${vals[i - 1]}" = lost ] && break
      done
      # Back to the profile's state for the next run.
      ((EVENTS % 2 == 1)) && { read -r -a words <<<"$b"; [ "${words[0]}" = usb-event ] || host "${words[@]}"; }
      read -r med max lost <<<"$(stats "${vals[@]}")"
      target=$((period + 2))
      verdict="met"
      [ "$lost" != 0 ] && verdict="NOT met ($lost lost)"
      [ "$max" != - ] && awk -v m="$max" -v t="$target" 'BEGIN { exit !(m > t) }' && verdict="NOT met"
      printf '| %s, %s, %s (%d events, s) | median %s, max %s | <= %d s | %s |\n' \
        "$name" "$profile" "$load" "$EVENTS" "$med" "$max" "$target" "$verdict"
      say "  $name: ${vals[*]}"
    done < <(sources)
    cleanup
  done
done
