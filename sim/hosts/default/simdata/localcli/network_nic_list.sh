#!/bin/sh
# Simulated "localcli network nic list": one line per NIC of the run-time host state
# simdata/state/nic/<nic> (key=value lines, the last of a key counts), so links taken down or
# up show here too.
state="$(cd "$(dirname "$0")/.." && pwd)/state/nic"
fmt='%-6s  %-12s  %-6s  %-12s  %-11s  %5s  %-6s  %-17s  %4s  %s\n'
printf "$fmt" Name "PCI Device" Driver "Admin Status" "Link Status" Speed Duplex "MAC Address" \
  MTU Description
printf "$fmt" ------ ------------ ------ ------------ ----------- ----- ------ ----------------- \
  ---- -----------
[ -d "$state" ] || exit 0
for f in "$state"/*; do
  case "${f##*/}" in *.log|*.tmp|.*) continue ;; esac
  [ -f "$f" ] && echo "$f"
done | sort -V | {
  set --
  while read -r f; do set -- "$@" "$f"; done
  [ $# -gt 0 ] || exit 0
  awk -v fmt="$fmt" '
    function flush() {
      if (nic == "") return
      up = (v["link"] == "up" || v["link"] == "Up" || v["link"] == "UP" || v["link"] == "1")
      speed = up ? v["speed"] : 0
      duplex = (up && (v["duplex"] == "full" || v["duplex"] == "Full")) ? "Full" : "Half"
      printf fmt, nic, v["pci"], v["driver"], "Up", up ? "Up" : "Down", speed + 0, duplex,
             v["mac"], v["mtu"], v["description"]
    }
    FNR == 1 { flush(); delete v; nic = FILENAME; sub(/.*\//, "", nic) }
    { i = index($0, "="); if (i > 1) v[substr($0, 1, i - 1)] = substr($0, i + 1) }
    END { flush() }' "$@"
}
