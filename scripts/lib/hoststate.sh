# Run-time state of a simulated host: files <root>/simdata/state/<group>/<item> of key=value
# lines (the profile's simdata/state/ is the initial state), append-only logs
# <root>/simdata/state/<group>/<item>.log, and a simulated host boot. Used by ./oru-sim host and
# the harness's h_host; the simulated host commands and the platform's host_state reader read
# the same files on every call.

# A group, item or key name: letters, digits and _.:- , not starting with '.'.
oru_state_name() {
  case $1 in
    ''|.*|*[!A-Za-z0-9_.:-]*) return 1 ;;
  esac
  [ ${#1} -le 255 ]
}

oru_state_die() { echo "host: $*" >&2; return 1; }

# oru_sim_now ROOT: simulated seconds since the epoch on the root's clock.
oru_sim_now() {
  local root=$1 speed=${ORU_SIM_SPEED:-}
  [ -n "$speed" ] || speed=$(sed -n 's/^speed=//p' "$root/simdata/sim.env" 2>/dev/null)
  awk -v n="$(date +%s.%N)" -v e="$(cat "$root/simdata/epoch" 2>/dev/null || date +%s)" \
      -v s="${speed:-1}" 'BEGIN { printf "%.2f", e + (n - e) * s }'
}

# oru_state_item ROOT GROUP ITEM: the item's file (names checked).
oru_state_item() {
  oru_state_name "$2" || { oru_state_die "bad group name '$2'"; return 1; }
  oru_state_name "$3" || { oru_state_die "bad item name '$3'"; return 1; }
  case $3 in *.log|*.tmp) oru_state_die "'$3': .log and .tmp names are kept for logs"; return 1 ;; esac
  echo "$1/simdata/state/$2/$3"
}

# oru_host_set ROOT GROUP ITEM KEY=VALUE...: changes or adds keys, other keys kept; the new file
# replaces the old one in one rename, so a reader sees the old or the new state, never half.
oru_host_set() {
  local root=$1 group=$2 item=$3 file dir tmp kv key i found
  shift 3
  file=$(oru_state_item "$root" "$group" "$item") || return 1
  [ $# -gt 0 ] || { oru_state_die "set: no key=value given"; return 1; }
  for kv in "$@"; do
    key=${kv%%=*}
    [ "$key" != "$kv" ] && oru_state_name "$key" || { oru_state_die "set: '$kv' is not key=value"; return 1; }
    case $kv in *$'\n'*|*$'\r'*) oru_state_die "set: a value is one line"; return 1 ;; esac
  done
  dir=${file%/*}
  mkdir -p "$dir" || return 1
  (
    command -v flock >/dev/null && { exec 9>"$dir/.lock" && flock 9; }
    local -a lines=()
    [ -f "$file" ] && mapfile -t lines < "$file"
    for kv in "$@"; do
      key=${kv%%=*} found=0
      for i in "${!lines[@]}"; do
        if [ "${lines[$i]%%=*}" = "$key" ] && [ "${lines[$i]}" != "$key" ]; then
          if [ $found = 0 ]; then lines[$i]=$kv; found=1; else unset "lines[$i]"; fi
        fi
      done
      [ $found = 1 ] || lines+=("$kv")
    done
    tmp="$dir/.$item.tmp.$BASHPID"
    printf '%s\n' "${lines[@]}" > "$tmp" && mv -f "$tmp" "$file" || { rm -f "$tmp"; exit 1; }
  )
}

# oru_host_get ROOT GROUP ITEM [KEY]: the item's lines, or one key's value.
oru_host_get() {
  local root=$1 group=$2 item=$3 file key=${4:-} line value found=0
  file=$(oru_state_item "$root" "$group" "$item") || return 1
  [ -f "$file" ] || { oru_state_die "no state $group/$item"; return 1; }
  if [ -z "$key" ]; then cat "$file"; return; fi
  oru_state_name "$key" || { oru_state_die "bad key name '$key'"; return 1; }
  while IFS= read -r line || [ -n "$line" ]; do
    [ "${line%%=*}" = "$key" ] && [ "$line" != "$key" ] && { value=${line#*=}; found=1; }
  done < "$file"
  [ $found = 1 ] || { oru_state_die "$group/$item has no $key"; return 1; }
  printf '%s\n' "$value"
}

# oru_host_append ROOT GROUP ITEM WORDS...: appends one line (the words joined by blanks) to the
# item's log <item>.log.
oru_host_append() {
  local root=$1 group=$2 item=$3 file line
  shift 3
  file=$(oru_state_item "$root" "$group" "$item") || return 1
  [ $# -gt 0 ] || { oru_state_die "append: no line given"; return 1; }
  line="$*"
  case $line in *$'\n'*|*$'\r'*) oru_state_die "append: one line at a time"; return 1 ;; esac
  mkdir -p "${file%/*}" && printf '%s\n' "$line" >> "$file.log"
}

# oru_host_list ROOT [GROUP]: the groups, or a group's items (without their logs).
oru_host_list() {
  local root=$1 group=${2:-} f
  if [ -z "$group" ]; then
    for f in "$root/simdata/state"/*/; do [ -d "$f" ] && basename "$f"; done
    return 0
  fi
  oru_state_name "$group" || { oru_state_die "bad group name '$group'"; return 1; }
  for f in "$root/simdata/state/$group"/*; do
    [ -f "$f" ] || continue
    case $f in *.tmp.*|*.log) continue ;; esac
    basename "$f"
  done
}

# oru_host_boot ROOT: a simulated host boot. The uptime starts again from 0 (state host/boot:
# at = the boot's time on the suite's clock, count = boots so far), the boot-time files go (what
# lies in /tmp and /var/run, emptied at every boot of the host) and host/boot.log gets a line.
oru_host_boot() {
  local root=$1 now count
  [ -d "$root/simdata" ] || { oru_state_die "$root is not a simulated host root"; return 1; }
  now=$(oru_sim_now "$root")
  count=$(oru_host_get "$root" host boot count 2>/dev/null) || count=0
  count=$(( count + 1 ))
  find "$root/tmp" "$root/var/run" -mindepth 1 -delete 2>/dev/null || true
  # The agent's USB event time stamp tells an agent restart from the first run after a boot.
  rm -f "$root/opt/orud/tmp/oruusb-tstamp.txt"
  oru_host_set "$root" host boot "at=$now" "count=$count" || return 1
  oru_host_append "$root" host boot "boot $count at=$now"
}

# oru_host_usb_event ROOT ITEM TEXT...: the USB boot device usb/ITEM logs an event: the text
# (words joined by blanks) after the device's time stamp, the suite's clock in UTC as
# YYYY:MM:DD:hh:mm:ss:, and its cycle number (key cycle of the item) as 4 digits and a colon,
# appended to the device's log usb/ITEM.log (which its simulated log unit serves).
oru_host_usb_event() {
  local root=$1 item=$2 file cycle now stamp
  shift 2
  file=$(oru_state_item "$root" usb "$item") || return 1
  [ -f "$file" ] || { oru_state_die "no USB boot device usb/$item"; return 1; }
  [ $# -gt 0 ] || { oru_state_die "usb-event: no event text given"; return 1; }
  cycle=$(oru_host_get "$root" usb "$item" cycle 2>/dev/null) || cycle=0
  case $cycle in ''|*[!0-9]*) oru_state_die "usb/$item: cycle '$cycle' is not a number"; return 1 ;; esac
  now=$(oru_sim_now "$root") || return 1
  stamp=$(date -u -d "@${now%.*}" +%Y:%m:%d:%H:%M:%S) || return 1
  oru_host_append "$root" usb "$item" "$(printf '%s:%04d:' "$stamp" "$((10#$cycle))")$*"
}

oru_host_usage() {
  cat <<TXT
usage: host set GROUP ITEM KEY=VALUE...   change keys of a state item (e.g. host set nic vmnic1 link=down)
       host get GROUP ITEM [KEY]          print an item, or one of its values
       host append GROUP ITEM LINE...     append a line to the item's log GROUP/ITEM.log
       host list [GROUP]                  the groups, or the items of one
       host boot                          simulated host boot: uptime from 0, /tmp and /var/run emptied
       host usb-event ITEM TEXT...        the USB boot device ITEM logs an event (time stamp and cycle added)
TXT
}

# oru_host ROOT COMMAND ARGS...: one host-state command.
oru_host() {
  local root=$1 cmd=${2:-}
  shift 2 2>/dev/null || shift $#
  case $cmd in
    set) [ $# -ge 3 ] || { oru_host_usage >&2; return 1; }; oru_host_set "$root" "$@" ;;
    get) [ $# -ge 2 ] && [ $# -le 3 ] || { oru_host_usage >&2; return 1; }; oru_host_get "$root" "$@" ;;
    append) [ $# -ge 3 ] || { oru_host_usage >&2; return 1; }; oru_host_append "$root" "$@" ;;
    list) [ $# -le 1 ] || { oru_host_usage >&2; return 1; }; oru_host_list "$root" "$@" ;;
    boot) [ $# -eq 0 ] || { oru_host_usage >&2; return 1; }; oru_host_boot "$root" ;;
    usb-event) [ $# -ge 2 ] || { oru_host_usage >&2; return 1; }; oru_host_usb_event "$root" "$@" ;;
    help|-h|--help) oru_host_usage ;;
    *) oru_host_usage >&2; return 1 ;;
  esac
}
