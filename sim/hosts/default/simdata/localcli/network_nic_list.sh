#!/bin/sh
# Simulated "localcli network nic list": one line per NIC of the run-time host state
# simdata/state/nic/<nic> (key=value lines), so links taken down or up show here too.
state="$(cd "$(dirname "$0")/.." && pwd)/state/nic"
get() { sed -n "s/^$2=//p" "$state/$1" | tail -n 1; }
printf '%-6s  %-12s  %-6s  %-12s  %-11s  %5s  %-6s  %-17s  %4s  %s\n' \
  Name "PCI Device" Driver "Admin Status" "Link Status" Speed Duplex "MAC Address" MTU Description
printf '%-6s  %-12s  %-6s  %-12s  %-11s  %5s  %-6s  %-17s  %4s  %s\n' \
  ------ ------------ ------ ------------ ----------- ----- ------ ----------------- ---- -----------
[ -d "$state" ] || exit 0
for f in "$state"/*; do
  case "${f##*/}" in *.log|*.tmp|.*) continue ;; esac
  [ -f "$f" ] && echo "${f##*/}"
done | sort -V | while read -r nic; do
  case $(get "$nic" link) in
    up|Up|UP|1) link=Up; speed=$(get "$nic" speed); duplex=$(get "$nic" duplex) ;;
    *) link=Down; speed=0; duplex=half ;;
  esac
  case $duplex in full|Full) duplex=Full ;; *) duplex=Half ;; esac
  bdf=$(get "$nic" pci)
  printf '%-6s  %-12s  %-6s  %-12s  %-11s  %5s  %-6s  %-17s  %4s  %s\n' \
    "$nic" "$bdf" "$(get "$nic" driver)" Up "$link" "${speed:-0}" "$duplex" "$(get "$nic" mac)" \
    "$(get "$nic" mtu)" "$(get "$nic" description)"
done
