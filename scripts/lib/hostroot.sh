# Simulated host roots: laying one out from a host profile, finding the suite's binaries,
# waiting, free ports, and ending what runs under a root. Shared by ./oru-sim and the tests.

# oru_find_bin BUILD NAME: the program NAME of a build tree.
oru_find_bin() {
  local p
  for p in "$1/agent/$2" "$1/proxy/$2" "$1/health/$2" "$1/oru-esxcli/$2" "$1/sim/$2" \
           "$1/sim/$2/$2" "$1/sim/smbiosc/$2"; do
    [ -x "$p" ] && [ -f "$p" ] && { echo "$p"; return 0; }
  done
  return 1
}

# oru_wait_for SECONDS CMD...: polls every 0.1 s until CMD succeeds.
oru_wait_for() {
  local secs=$1 i; shift
  for i in $(seq $(( secs * 10 ))); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# A free loopback UDP port.
oru_free_port() {
  python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])' 2>/dev/null \
    || echo $(( 20000 + RANDOM % 30000 ))
}

# oru_profile_dir SRC PROFILE: the profile's directory (a name under sim/hosts, or a path).
oru_profile_dir() {
  case $2 in
    */*) (cd "$2" 2>/dev/null && pwd) ;;
    *) [ -d "$1/sim/hosts/$2" ] && echo "$1/sim/hosts/$2" ;;
  esac
}

# oru_layout_root SRC PROFILE_DIR ROOT [SMBIOSC]: copies the profile (and the base profile it
# names in simdata/base) into ROOT, creates the host's standard directories, the shared clock
# epoch and, with the compiler given, the SMBIOS table.
oru_layout_root() {
  local src=$1 dir=$2 root=$3 smbiosc=${4:-} base
  cp -a "$dir/." "$root/" || return 1
  if [ -f "$dir/simdata/base" ]; then
    base=$(cat "$dir/simdata/base")
    cp -an "$src/sim/hosts/$base/." "$root/" || return 1
  fi
  mkdir -p "$root"/{tmp,var/log,var/run,simdata/logs,simdata/state,opt/orud/sockets/agentx,opt/orud/tmp} \
           "$root"/{etc/config,vmfs/devices/char/vmkdriver,vmfs/devices/char/mem} || return 1
  date +%s.%N > "$root/simdata/epoch"
  if [ -f "$root/simdata/smbios.txt" ] && [ -n "$smbiosc" ] && [ -x "$smbiosc" ]; then
    "$smbiosc" "$root/simdata/smbios.txt" "$root/vmfs/devices/char/mem/smbios" || return 1
  fi
}

# oru_root_pids ROOT: process ids of everything running under the host root (ROOT as
# ORU_HOST_ROOT in their environment), also those that detached into sessions of their own.
oru_root_pids() {
  local root=$1 p e x
  for p in /proc/[0-9]*; do
    p=${p#/proc/}
    [ "$p" = "$$" ] || [ "$p" = "$BASHPID" ] && continue
    { mapfile -t -d '' e < "/proc/$p/environ"; } 2>/dev/null || continue
    for x in "${e[@]}"; do
      [ "$x" = "ORU_HOST_ROOT=$root" ] && { echo "$p"; break; }
    done
  done
  # The loop's status is that of whichever process came last; callers run under set -e.
  return 0
}

# oru_kill_root ROOT: kills everything running under the host root; repeated until nothing is
# left, since a process killed in one round may have forked in the meantime.
oru_kill_root() {
  local round pids pid
  for round in 1 2 3 4 5; do
    pids=$(oru_root_pids "$1")
    [ -n "$pids" ] || return 0
    for pid in $pids; do kill -KILL "$pid" 2>/dev/null || true; done
    sleep 0.1
  done
}
source "$(dirname "${BASH_SOURCE[0]}")/hoststate.sh"
