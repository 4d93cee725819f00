#!/bin/sh
# Simulated "localcli storage core path list": the blocks of storage_core_path_list.d in name
# order. A path to a device of storage_core_device_list.d/<name>.txt takes its "State:" from the
# run-time state simdata/state/drive/<name> ("path_state=dead"), and is left out with the
# device when that says "listed=no". One awk for all blocks, so long listings stay cheap.
dir=$(cd "$(dirname "$0")" && pwd)
state="$dir/../state/drive"
set -- "$dir"/storage_core_path_list.d/*.txt
[ -f "$1" ] || exit 0
# The devices: "<name> <first line of the block>" per device block.
for d in "$dir"/storage_core_device_list.d/*.txt; do
  [ -f "$d" ] || continue
  n=${d##*/}
  printf '%s %s\n' "${n%.txt}" "$(head -n 1 "$d")"
done | awk -v state="$state" '
  function last(file, key,   l, v) {
    v = ""
    while ((getline l < file) > 0) if (index(l, key "=") == 1) v = substr(l, length(key) + 2)
    close(file)
    return v
  }
  function flush(   name, f, ps, i) {
    if (nl == 0) return
    name = (dev in byDev) ? byDev[dev] : ""
    f = state "/" name
    ps = ""
    if (name != "" && (getline tmp < f) >= 0) {
      close(f)
      if (last(f, "listed") == "no") { nl = 0; return }
      ps = last(f, "path_state")
      if (ps ~ /[^A-Za-z0-9_-]/) ps = ""
    }
    for (i = 1; i <= nl; i++) {
      if (ps != "" && blk[i] ~ /^   State: /) print "   State: " ps
      else print blk[i]
    }
    nl = 0
  }
  FILENAME == "-" { i = index($0, " "); if (!((substr($0, i + 1)) in byDev)) byDev[substr($0, i + 1)] = substr($0, 1, i - 1); next }
  FNR == 1 { flush(); dev = ""; seen = 0 }
  { blk[++nl] = $0 }
  !seen && /^   Device: / { dev = substr($0, 12); seen = 1 }
  END { flush() }' - "$@"
