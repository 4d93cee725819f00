#!/bin/sh
# Simulated "localcli storage core device list": the blocks of storage_core_device_list.d in
# name order, each file named after the device's description (simdata/devices/<name>). A device
# whose run-time state simdata/state/drive/<name> says "listed=no" is not listed.
dir=$(cd "$(dirname "$0")" && pwd)
state="$dir/../state/drive"
for f in "$dir"/storage_core_device_list.d/*.txt; do
  [ -f "$f" ] || continue
  name=$(basename "$f" .txt)
  if [ -f "$state/$name" ] && [ "$(sed -n 's/^listed=//p' "$state/$name" | tail -n 1)" = no ]; then
    continue
  fi
  cat "$f"
done
