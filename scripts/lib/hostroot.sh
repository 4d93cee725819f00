# Simulated host roots: laying one out from a host profile, finding the suite's binaries,
# waiting, free ports, and ending what runs under a root. Shared by ./oru-sim and the tests.

# oru_find_bin BUILD NAME: the program NAME of a build tree.
oru_find_bin() {
  local p
  for p in "$1/agent/$2" "$1/proxy/$2" "$1/health/$2" "$1/oru-esxcli/$2" "$1/sim/$2" \
           "$1/sim/$2/$2" "$1/sim/smbiosc/$2" "$1/sim/pages/$2"; do
    [ -x "$p" ] && [ -f "$p" ] && { echo "$p"; return 0; }
  done
  return 1
}

# oru_wait_for SECONDS CMD...: polls every 20 ms until CMD succeeds.
oru_wait_for() {
  local secs=$1 i; shift
  for i in $(seq $(( secs * 50 ))); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.02
  done
  return 1
}

# oru_free_port [PORT...]: a loopback UDP port that no socket holds (from /proc/net/udp*) and
# that is none of the given ports. Plain shell: no interpreter to start.
oru_free_port() {
  local used=" $* " line local_addr port i
  for f in /proc/net/udp /proc/net/udp6; do
    [ -r "$f" ] || continue
    while read -r _ local_addr _; do
      [ "$local_addr" = local_address ] && continue
      used+="$((16#${local_addr##*:})) "
    done <"$f"
  done
  for ((i = 0; i < 200; i++)); do
    port=$((20000 + (RANDOM * 32768 + RANDOM) % 30000))
    [[ $used == *" $port "* ]] || { echo "$port"; return 0; }
  done
  echo $((20000 + RANDOM % 30000))
}

# oru_profile_dir SRC PROFILE: the profile's directory (a name under sim/hosts, or a path).
oru_profile_dir() {
  case $2 in
    */*) (cd "$2" 2>/dev/null && pwd) ;;
    *) [ -d "$1/sim/hosts/$2" ] && echo "$1/sim/hosts/$2" ;;
  esac
}

# oru_profile_chain SRC PROFILE_DIR: the profile's directories, its deepest base first and the
# profile itself last. A profile names its base in the first line of simdata/base: a name under
# sim/hosts, or a directory (absolute, or relative to the naming profile's directory).
oru_profile_chain() {
  local src=$1 dir chain=() base d
  dir=$(cd "$2" 2>/dev/null && pwd) || { echo "no host profile $2" >&2; return 1; }
  while :; do
    for d in "${chain[@]}"; do
      [ "$d" = "$dir" ] && { echo "profile $dir is its own base" >&2; return 1; }
    done
    chain=("$dir" "${chain[@]}")
    [ -f "$dir/simdata/base" ] || break
    base=$(sed -n '/^[[:space:]]*#/d; /[^[:space:]]/{p;q;}' "$dir/simdata/base")
    case $base in
      '') echo "$dir/simdata/base names no base" >&2; return 1 ;;
      /*) d=$base ;;
      */*) d=$dir/$base ;;
      *) d=$src/sim/hosts/$base ;;
    esac
    d=$(cd "$d" 2>/dev/null && pwd) || { echo "base '$base' of $dir: no such profile" >&2; return 1; }
    dir=$d
  done
  printf '%s\n' "${chain[@]}"
}

# oru_profile_removals LAYER ROOT: removes from ROOT what the layer's simdata/remove lists (one
# path or glob relative to the root per line, without blanks; '#' comments): files or whole
# directories of its bases, such as one block of a listing or a whole block directory.
oru_profile_removals() {
  local layer=$1 root=$2 line p
  [ -f "$layer/simdata/remove" ] || return 0
  while IFS= read -r line || [ -n "$line" ]; do
    line=${line%%#*}
    line=$(printf '%s' "$line" | sed 's/^[[:space:]]*//; s/[[:space:]]*$//; s|^/*||')
    [ -n "$line" ] || continue
    case /$line/ in
      */../*|*/./*) echo "$layer/simdata/remove: '$line' leaves the root" >&2; return 1 ;;
    esac
    for p in "$root"/$line; do
      [ -e "$p" ] || [ -L "$p" ] || continue
      rm -rf -- "$p" || return 1
    done
  done < "$layer/simdata/remove"
}

# oru_uname_fields LINE: the fields of a "uname -a" line as key=value lines. The machine is the
# first architecture word after the version; the version is the text between the release and
# the machine as it stands (blanks and all); what follows the machine is the processor, the
# hardware platform and the operating system (processor and platform may be left out, as
# uname does when they are unknown).
oru_uname_fields() {
  printf '%s\n' "$1" | awk '
    NR == 1 {
      line = $0; rest = $0; at = 0; n = 0
      while (match(rest, /[^ \t]+/)) {
        n++; word[n] = substr(rest, RSTART, RLENGTH); from[n] = at + RSTART
        at += RSTART + RLENGTH - 1; rest = substr(rest, RSTART + RLENGTH)
      }
      for (m = 5; m <= n; m++)
        if (word[m] ~ /^(x86_64|amd64|i[3-6]86|aarch64|arm64|armv[0-9a-z]+|ppc64(le)?|s390x|riscv64|mips64(el)?|loongarch64)$/) break
      if (m > n) m = n
      version = m > 4 ? substr(line, from[4], from[m] - from[4]) : ""
      sub(/[ \t]+$/, "", version)
      print "sysname=" word[1]; print "nodename=" word[2]; print "release=" word[3]
      print "version=" version; print "machine=" word[m]
      r = n - m; proc = plat = os = ""
      if (r >= 3) { proc = word[m + 1]; plat = word[m + 2]; os = substr(line, from[m + 3]) }
      else if (r == 2) { proc = word[m + 1]; os = word[n] }
      else if (r == 1) os = word[n]
      print "processor=" proc; print "platform=" plat; print "os=" os
    }'
}

# The build machine's tools that host commands under a root may use besides the profile's own
# bin/ and sbin/: shells and plain text tools for the suite's pipelines and the simulated
# commands' scripts. Nothing that describes the host (df, uname, ps, stat, ls ...) is here: a
# profile without such a command answers "not found", as a host without it does.
ORU_HOST_TOOLS="sh bash cat sed awk grep egrep fgrep head tail cut sort uniq tr wc tee paste join
  comm expr seq printf echo test [ true false env date sleep basename dirname mkdir rmdir rm mv
  cp ln touch chmod mktemp od xargs"

# oru_host_tools ROOT: <root>/simdata/tools, links to those tools; the runner puts it on the host
# commands' PATH after the root's bin and sbin, and nothing else of the build machine.
oru_host_tools() {
  local dir=$1/simdata/tools t p
  mkdir -p "$dir" || return 1
  for t in $ORU_HOST_TOOLS; do
    p=$(PATH=/usr/local/bin:/usr/bin:/bin type -P "$t") || continue
    ln -sfn "$p" "$dir/$t" || return 1
  done
}

# oru_sim_libs ROOT BUILD: links the simulated libraries that the root's simdata/simlibs names
# (lines "<host path> <path in the build tree>") into the root, from the build tree BUILD. A
# library the build does not have is left out: the program then finds none, as on a host
# without it.
oru_sim_libs() {
  local root=$1 build=$2 host lib rest
  [ -f "$root/simdata/simlibs" ] && [ -n "$build" ] || return 0
  build=$(cd "$build" 2>/dev/null && pwd) || return 0
  while read -r host lib rest || [ -n "$host" ]; do
    case $host in ''|'#'*) continue ;; esac
    case /$host/$lib/ in */../*) echo "simdata/simlibs: '$host $lib' leaves the root" >&2; return 1 ;; esac
    [ -f "$build/$lib" ] || continue
    mkdir -p "$root$(dirname "/$host")" && ln -sfn "$build/$lib" "$root/${host#/}" || return 1
  done < "$root/simdata/simlibs"
}

# oru_layout_root SRC PROFILE_DIR ROOT [SMBIOSC]: lays out ROOT from the profile and its chain of
# bases (each layer first takes away what its simdata/remove lists, then adds its own files),
# creates the host's standard directories, the shared clock epoch, the uname fields and, with
# the compiler given, the SMBIOS table. The topmost layer that has an SMBIOS description
# (simdata/smbios.txt) or a ready image (vmfs/devices/char/mem/smbios, used as it is) decides.
oru_layout_root() {
  local src=$1 dir=$2 root=$3 smbiosc=${4:-} chain layer smbios= uname=
  chain=$(oru_profile_chain "$src" "$dir") || return 1
  while IFS= read -r layer; do
    oru_profile_removals "$layer" "$root" || return 1
    cp -a "$layer/." "$root/" || return 1
    rm -f "$root/simdata/remove"
    if [ -f "$layer/vmfs/devices/char/mem/smbios" ]; then
      smbios=image
      [ -f "$layer/simdata/smbios.txt" ] || rm -f "$root/simdata/smbios.txt"
    elif [ -f "$layer/simdata/smbios.txt" ]; then
      smbios=text
      rm -f "$root/vmfs/devices/char/mem/smbios"
    fi
    if [ -f "$layer/simdata/uname.txt" ]; then
      if [ -f "$layer/simdata/uname.fields" ]; then uname=given; else uname=derive; fi
    fi
  done <<< "$chain"
  mkdir -p "$root"/{tmp,var/log,var/run,simdata/logs,simdata/state,opt/orud/sockets/agentx,opt/orud/tmp} \
           "$root"/{etc/config,vmfs/devices/char/vmkdriver,vmfs/devices/char/mem} || return 1
  # The product's data files, as an install puts them into /opt/orud/data.
  mkdir -p "$root/opt/orud/data" && { cp -n "$src"/*/data/* "$root/opt/orud/data/" 2>/dev/null || true; }
  date +%s.%N > "$root/simdata/epoch"
  if [ "$uname" = derive ] && [ -f "$root/simdata/uname.txt" ]; then
    oru_uname_fields "$(head -n 1 "$root/simdata/uname.txt")" > "$root/simdata/uname.fields" || return 1
  fi
  oru_host_tools "$root" || return 1
  # The simulated libraries come from the build tree that holds the SMBIOS compiler.
  [ -n "$smbiosc" ] && { oru_sim_libs "$root" "${smbiosc%/sim/smbiosc/smbiosc}" || return 1; }
  if [ "$smbios" = text ] && [ -f "$root/simdata/smbios.txt" ] && [ -n "$smbiosc" ] && [ -x "$smbiosc" ]; then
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

# oru_kill_root_named ROOT NAME: ends the processes of program NAME still running under the
# host root (children that detached from the process group the launcher stopped).
oru_kill_root_named() {
  local round pids pid sig=TERM
  for round in 1 2 3 4 5 6 7 8 9 10; do
    pids=
    for pid in $(oru_root_pids "$1"); do
      [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$2" ] && pids="$pids $pid"
    done
    [ -n "$pids" ] || return 0
    [ "$round" -gt 5 ] && sig=KILL
    for pid in $pids; do kill "-$sig" "$pid" 2>/dev/null || true; done
    sleep 0.2
  done
  return 0
}

# The standard MIB modules (installed by scripts/deps: snmp-mibs-downloader).
ORU_STD_MIBDIRS=/usr/share/snmp/mibs/ietf:/usr/share/snmp/mibs/iana

# oru_mib_env SRC: puts the suite's MIB modules (SRC/mibs) and the standard modules they import
# on the net-snmp tools' and smilint's paths (MIBDIRS, MIBS, SMIPATH), with the standard
# modules of the standard objects the suite serves.
oru_mib_env() {
  local m mibs=SNMPv2-MIB:IF-MIB:IP-MIB:IPV6-MIB:HOST-RESOURCES-MIB:ENTITY-MIB
  for m in "$1"/mibs/*.txt; do
    [ -f "$m" ] && mibs="$mibs:$(basename "$m" .txt)"
  done
  export MIBDIRS="$1/mibs:$ORU_STD_MIBDIRS" MIBS=$mibs SMIPATH="$1/mibs:$ORU_STD_MIBDIRS"
}

# oru_host_snmp_enabled ROOT: the host's own SNMP service is enabled (etc/vmware/snmp.xml).
oru_host_snmp_enabled() {
  grep -q '<enable>true' "$1/etc/vmware/snmp.xml" 2>/dev/null
}

# oru_host_trap_listen ROOT PORT: snmptrapd's listening addresses for the loopback trap targets
# of the host's SNMP configuration ("udp:127.0.0.1:PORT,udp:127.0.0.2:PORT"), empty when none.
oru_host_trap_listen() {
  sed -n 's:.*<targets>\(.*\)</targets>.*:\1:p' "$1/etc/vmware/snmp.xml" 2>/dev/null \
    | tr ';' '\n' | sed -n 's/^\(127\.[0-9.]*\)@.*/\1/p' | sort -u \
    | sed "s/.*/udp:&:$2/" | paste -sd, -
}

# oru_start_host_trapd ROOT PORT [CONFLINE...]: the host's own trap receiver (a manager the
# host's SNMP targets name), one line per trap in ROOT/simdata/logs/host-traps.log, in a session
# of its own; prints its process id.
oru_start_host_trapd() {
  local root=$1 port=$2 d=$1/simdata/hostsnmp listen line; shift 2
  listen=$(oru_host_trap_listen "$root" "$port")
  [ -n "$listen" ] || return 1
  mkdir -p "$d/persist"
  {
    [ $# -gt 0 ] || echo "disableAuthorization yes"
    for line in "$@"; do echo "$line"; done
    echo 'format1 SNMPv1 trap via %b agent-addr %a enterprise %N generic %w specific %q uptime %T bindings %V| %v\n'
    echo 'format2 SNMPv2 notification via %b bindings %V| %v\n'
  } > "$d/snmptrapd.conf"
  ORU_HOST_ROOT=$root SNMP_PERSISTENT_DIR=$d/persist setsid snmptrapd -f -C -c "$d/snmptrapd.conf" \
    -m "" -On -Lf "$root/simdata/logs/host-traps.log" -p "$d/snmptrapd.pid" "$listen" \
    >>"$root/simdata/logs/hosttrapd.log" 2>&1 </dev/null &
  echo $!
}

source "$(dirname "${BASH_SOURCE[0]}")/hoststate.sh"
