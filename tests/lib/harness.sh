# Test harness: lays out a host root from a profile, starts programs under it, cleans up.
# Source it from a bash test; every process started through it ends when the test ends.

set -u
H_SRC=${ORU_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
H_BUILD=${ORU_BUILD_DIR:-$H_SRC/build}
H_PIDS=()
declare -A H_PID_ROOT=()  # the host root each started program runs under
# The host profile of tests that read their expected values from the profile; CTest runs those
# (marked "# profiles: any") once per profile of ORU_E2E_PROFILES.
H_PROFILE=${ORU_TEST_PROFILE:-default}
source "$H_SRC/scripts/lib/hostroot.sh"
H_FAILED=0

h_log() { printf '%s\n' "$*" >&2; }

fail() {
  h_log "FAIL: $*"
  H_FAILED=1
  exit 1
}

# Binaries of the build tree.
h_bin() {
  oru_find_bin "$H_BUILD" "$1" || { echo "no binary $1 under $H_BUILD" >&2; return 1; }
}

# Lays out a new host root from a profile (name under sim/hosts or a directory; default the
# test's profile H_PROFILE).
h_mkroot() {
  local profile=${1:-$H_PROFILE} dir smbiosc=
  dir=$(oru_profile_dir "$H_SRC" "$profile") || true
  [ -n "$dir" ] && [ -d "$dir" ] || fail "no host profile $profile"
  ORU_HOST_ROOT=$(mktemp -d /tmp/oru.XXXXXX) || fail "mktemp"
  export ORU_HOST_ROOT
  smbiosc=$(h_bin smbiosc 2>/dev/null) || smbiosc=
  oru_layout_root "$H_SRC" "$dir" "$ORU_HOST_ROOT" "$smbiosc" || fail "laying out $profile"
}

# Values of the root's profile, for tests that read their expected values from it:
# h_conf KEY (simdata/host.conf), h_uname KEY (the fields of the uname -a line:
# sysname, nodename, release, version, machine, ...), h_zconf KEY (simdata/zarnsim.conf).
h_conf() { sed -n "s/^$1=//p" "$ORU_HOST_ROOT/simdata/host.conf"; }
h_uname() { sed -n "s/^$1=//p" "$ORU_HOST_ROOT/simdata/uname.fields"; }
h_zconf() { sed -n "s/^$1[[:space:]]*=[[:space:]]*\([^#[:space:]]*\).*/\1/p" "$ORU_HOST_ROOT/simdata/zarnsim.conf"; }

h_require_root() {
  case ${ORU_HOST_ROOT:-} in
    /tmp/oru.*) [ -d "$ORU_HOST_ROOT" ] || fail "host root $ORU_HOST_ROOT missing" ;;
    *) fail "refusing to start a program without a host root" ;;
  esac
}

# h_start NAME CMD ARGS...: starts a program in its own process group; output in the root's
# simdata/logs/NAME.log. Sets H_LASTPID.
h_start() {
  h_require_root
  local name=$1; shift
  setsid "$@" >>"$ORU_HOST_ROOT/simdata/logs/$name.log" 2>&1 </dev/null &
  H_LASTPID=$!
  H_PIDS+=("$H_LASTPID")
  H_PID_ROOT[$H_LASTPID]=$ORU_HOST_ROOT
  echo "$H_LASTPID" > "$ORU_HOST_ROOT/simdata/logs/$name.pid"
}

h_pid() { cat "$ORU_HOST_ROOT/simdata/logs/$1.pid"; }

# h_wait_exit NAME SECONDS: waits for a program to end; sets H_STATUS to its exit status
# ("timeout" when it still runs).
h_wait_exit() {
  local pid i
  pid=$(h_pid "$1")
  H_STATUS=0
  for i in $(seq $(( $2 * 10 ))); do
    h_ours "$pid" || break
    sleep 0.1
  done
  if h_ours "$pid"; then H_STATUS=timeout; return; fi
  wait "$pid" 2>/dev/null || H_STATUS=$?
}

# h_stop NAME [SIGNAL [SECONDS]]: signals a program and waits for it; sets H_STATUS.
h_stop() {
  local pid
  pid=$(h_pid "$1")
  h_ours "$pid" && kill "-${2:-TERM}" "$pid" 2>/dev/null
  h_wait_exit "$1" "${3:-15}"
}

# h_wait_for SECONDS CMD...: polls until CMD succeeds.
h_wait_for() { oru_wait_for "$@"; }

h_syslog() { cat "$ORU_HOST_ROOT/var/log/syslog.log" 2>/dev/null; }
h_syslog_has() { grep -qF -- "$1" "$ORU_HOST_ROOT/var/log/syslog.log" 2>/dev/null; }
# orud has run every group's start-up: requests wait while a group starts, so a test that needs
# every answer in time (a clean walk) waits for this first.
h_orud_initialised() { h_syslog_has "---- orud done with initialize..."; }

h_free_port() { oru_free_port "$@"; }

# Starts the host's own trap receiver (snmptrapd on the profile's trap targets, a free port,
# logging to simdata/logs/host-traps.log; extra config lines as arguments), exports its port
# as ORU_SIM_HOST_TRAP_PORT and waits for it to run.
h_start_host_trapd() {
  local port pid
  port=$(h_free_port)
  export ORU_SIM_HOST_TRAP_PORT=$port
  pid=$(oru_start_host_trapd "$ORU_HOST_ROOT" "$port" "$@") || fail "host snmptrapd"
  H_PIDS+=("$pid")
  h_wait_for 10 grep -q "NET-SNMP version" "$ORU_HOST_ROOT/simdata/logs/host-traps.log" \
    || fail "host snmptrapd did not start"
}

# Starts snmptrapd (traps logged to simdata/logs/traps.log) and snmpd as AgentX master on the
# given socket (default: the agent's socket). Sets H_SNMP_PORT, H_TRAP_PORT, H_COMMUNITY.
h_start_master() {
  local sock=${1:-$ORU_HOST_ROOT/opt/orud/sockets/agentx/bmc} d=$ORU_HOST_ROOT/simdata/snmp
  mkdir -p "$d/persist" "$d/trapd"
  H_SNMP_PORT=$(h_free_port)
  H_TRAP_PORT=$(oru_free_port "$H_SNMP_PORT")
  H_COMMUNITY=public
  H_TRAPS_LOG=$ORU_HOST_ROOT/simdata/logs/traps.log
  cat > "$d/snmptrapd.conf" <<CONF
disableAuthorization yes
CONF
  SNMP_PERSISTENT_DIR=$d/trapd h_start snmptrapd snmptrapd -f -C -c "$d/snmptrapd.conf" -m "" -On -Lf "$ORU_HOST_ROOT/simdata/logs/traps.log" \
    "udp:127.0.0.1:$H_TRAP_PORT"
  cat > "$d/snmpd.conf" <<CONF
master agentx
agentXSocket $sock
agentXPerms 0660 0770
agentaddress udp:127.0.0.1:$H_SNMP_PORT
rocommunity $H_COMMUNITY 127.0.0.1
trap2sink 127.0.0.1:$H_TRAP_PORT $H_COMMUNITY
CONF
  SNMP_PERSISTENT_DIR=$d/persist h_start snmpd snmpd -f -C -c "$d/snmpd.conf" -m "" -d -Lf "$ORU_HOST_ROOT/simdata/logs/snmpd-debug.log" \
    -p "$d/snmpd.pid" ${H_SNMPD_ARGS:-}
  h_wait_for 10 test -S "$sock" || fail "snmpd did not open $sock"
}

# Starts zarnsim, the simulated management processor, with its own AgentX master (snmpd on a
# free loopback port, its AgentX socket under simdata/master/) and trap receiver (snmptrapd,
# traps in simdata/logs/traps.log, snmpd's log in simdata/logs/snmpd-debug.log, with its packet
# dump given "--master-dump yes"), and waits until the processor and its master answer. Sets
# H_SNMP_PORT, H_TRAP_PORT, H_COMMUNITY and H_TRAPS_LOG as h_start_master does.
h_start_zarnsim() {
  H_SNMP_PORT=$(h_free_port)
  H_TRAP_PORT=$(oru_free_port "$H_SNMP_PORT")
  H_COMMUNITY=public
  H_TRAPS_LOG=$ORU_HOST_ROOT/simdata/logs/traps.log
  h_start zarnsim "$(h_bin zarnsim)" --root "$ORU_HOST_ROOT" \
    --snmp-port "$H_SNMP_PORT" --trap-port "$H_TRAP_PORT" "$@"
  h_wait_for 20 h_zarnsim_ctl ping || fail "zarnsim does not answer"
  h_wait_for 20 test -S "$ORU_HOST_ROOT/simdata/master/agentx" || fail "no AgentX master socket"
  h_wait_for 20 h_snmp snmpget 1.3.6.1.2.1.1.3.0 || fail "zarnsim's snmpd does not answer"
}

# A control command of the running zarnsim.
h_zarnsim_ctl() { "$(h_bin zarnsim)" ctl --root "$ORU_HOST_ROOT" "$@"; }

# Simulated seconds since the epoch on the suite's clock (ORU_SIM_SPEED, the root's epoch).
h_sim_now() {
  awk -v n="$(date +%s.%N)" -v e="$(cat "$ORU_HOST_ROOT/simdata/epoch")" \
      -v s="${ORU_SIM_SPEED:-1}" 'BEGIN { printf "%.2f", e + (n - e) * s }'
}

# h_host COMMAND ARGS...: the host's run-time state, as ./oru-sim host does it (set, get,
# append, list, boot).
h_host() { oru_host "$ORU_HOST_ROOT" "$@"; }

# Process ids of everything running under this host root.
h_root_pids() { oru_root_pids "$ORU_HOST_ROOT"; }

h_snmp() { local tool=$1; shift; "$tool" -m "" -v2c -c "$H_COMMUNITY" -On -t 3 -r 1 "127.0.0.1:$H_SNMP_PORT" "$@"; }

# h_ours PID: the process runs under the host root it was started under (the test's current
# root for ids added to H_PIDS by hand). A process id of a program that ended long ago may have
# been given to another test's program by now (the machine's process ids wrap quickly), so
# signals go only to processes that pass this check.
h_ours() {
  local e x want=${H_PID_ROOT[$1]:-${ORU_HOST_ROOT:-}}
  [ -n "$want" ] || return 1
  # Between fork and exec a program of h_start still shows this shell's environment: a running
  # child of this shell is ours too.
  [ -n "${H_PID_ROOT[$1]:-}" ] && h_running_child "$1" && return 0
  { mapfile -t -d '' e < "/proc/$1/environ"; } 2>/dev/null || return 1
  for x in "${e[@]}"; do [ "$x" = "ORU_HOST_ROOT=$want" ] && return 0; done
  return 1
}

# h_running_child PID: a child of this shell (or of the subshell asking) that has not ended.
h_running_child() {
  local st rest state ppid
  { read -r st < "/proc/$1/stat"; } 2>/dev/null || return 1
  rest=${st##*) }  # state, parent id, ... after the command name
  read -r state ppid _ <<<"$rest"
  [ "$state" != Z ] && { [ "$ppid" = "$$" ] || [ "$ppid" = "$BASHPID" ]; }
}

h_cleanup() {
  local rc=$? pid
  for pid in "${H_PIDS[@]}"; do
    h_ours "$pid" || continue
    kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null
  done
  for pid in "${H_PIDS[@]}"; do
    for _ in $(seq 30); do h_ours "$pid" && kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    h_ours "$pid" || continue
    kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null
  done
  # Connection children and shutdown timers detach into sessions of their own.
  case ${ORU_HOST_ROOT:-} in
    /tmp/oru.*) oru_kill_root "$ORU_HOST_ROOT" ;;
  esac
  wait 2>/dev/null
  # A sanitizer report of any program started here (a leak found at its exit included) fails
  # the test.
  local reports=
  if [ -n "${ORU_HOST_ROOT:-}" ] && [ -d "$ORU_HOST_ROOT/simdata/logs" ]; then
    reports=$(grep -lE "ERROR: (LeakSanitizer|AddressSanitizer)|runtime error:" \
      "$ORU_HOST_ROOT"/simdata/logs/*.log 2>/dev/null || true)
  fi
  if [ -n "$reports" ]; then
    h_log "FAIL: sanitizer report in $reports"
    rc=1
  fi
  # So does an assertion of the net-snmp library (or the pattern's) that a daemon logged.
  local asserts=
  if [ -n "${ORU_HOST_ROOT:-}" ] && [ -d "$ORU_HOST_ROOT/simdata/logs" ]; then
    asserts=$(grep -l "netsnmp_assert" "$ORU_HOST_ROOT"/simdata/logs/*.log \
      "$ORU_HOST_ROOT/var/log/syslog.log" 2>/dev/null || true)
  fi
  if [ -n "$asserts" ] && [ -z "${H_ALLOW_ASSERTS:-}" ]; then
    h_log "FAIL: netsnmp_assert logged in $asserts"
    grep -h "netsnmp_assert" $asserts | head -5 >&2
    rc=1
  fi
  if [ "$rc" -ne 0 ] || [ "$H_FAILED" -ne 0 ]; then
    if [ -n "${ORU_HOST_ROOT:-}" ] && [ -d "$ORU_HOST_ROOT/simdata/logs" ]; then
      for f in "$ORU_HOST_ROOT"/simdata/logs/*.log "$ORU_HOST_ROOT/var/log/syslog.log"; do
        [ -f "$f" ] || continue
        h_log "----- $f (tail)"; tail -n 40 "$f" >&2
      done
    fi
  fi
  case ${ORU_HOST_ROOT:-} in
    /tmp/oru.*) [ -n "${ORU_KEEP_ROOT:-}" ] || rm -rf "$ORU_HOST_ROOT" ;;
  esac
  exit "$rc"
}
trap h_cleanup EXIT
trap 'exit 130' INT TERM
