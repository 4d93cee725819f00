#!/bin/sh
# Simulated "localcli storage core path list": the blocks of storage_core_path_list.d in name
# order. A path to a device of storage_core_device_list.d/<name>.txt takes its "State:" from the
# run-time state simdata/state/drive/<name> ("path_state=dead"), and is left out with the
# device when that says "listed=no".
dir=$(cd "$(dirname "$0")" && pwd)
state="$dir/../state/drive"
for f in "$dir"/storage_core_path_list.d/*.txt; do
  [ -f "$f" ] || continue
  dev=$(sed -n 's/^   Device: //p' "$f" | head -n 1)
  name=""
  for d in "$dir"/storage_core_device_list.d/*.txt; do
    [ -f "$d" ] || continue
    if [ -n "$dev" ] && [ "$(head -n 1 "$d")" = "$dev" ]; then name=$(basename "$d" .txt); break; fi
  done
  if [ -z "$name" ] || [ ! -f "$state/$name" ]; then cat "$f"; continue; fi
  [ "$(sed -n 's/^listed=//p' "$state/$name" | tail -n 1)" = no ] && continue
  ps=$(sed -n 's/^path_state=//p' "$state/$name" | tail -n 1)
  case $ps in *[!A-Za-z0-9_-]*) ps="" ;; esac
  if [ -n "$ps" ]; then
    sed "s/^   State: .*/   State: $ps/" "$f"
  else
    cat "$f"
  fi
done
