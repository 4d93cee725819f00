#!/bin/sh
# localcli storage core adapter list: the host's listing (storage_core_adapter_list.txt beside
# this script, as the host printed it) with the run-time state applied: a state item
# <root>/simdata/state/fc/<HBA name> with a key "link" (link-up, link-down, link-n/a, ...)
# replaces that adapter's Link State.
here=$(cd "$(dirname "$0")" && pwd)
state=$(dirname "$here")/state/fc
if [ $# -gt 0 ]; then echo "Error: Invalid option $1" >&2; exit 1; fi
set --
if [ -d "$state" ]; then
    for f in "$state"/*; do
        case "${f##*/}" in *.log|.*) continue ;; esac
        [ -f "$f" ] && set -- "$@" "$f"
    done
fi
awk -v listing="$here/storage_core_adapter_list.txt" '
    FILENAME != listing {
        name = FILENAME; sub(/.*\//, "", name)
        if (index($0, "link=") == 1) link[name] = substr($0, 6)
        next
    }
    FNR <= 2 || !($1 in link) { print; next }
    {
        # The third column in place, padded to the width of the one it replaces.
        line = $0; pos = 0
        for (i = 1; i <= 3; i++) {
            match(line, /[^ ]+/)
            if (i < 3) { pos += RSTART + RLENGTH - 1; line = substr(line, RSTART + RLENGTH) }
        }
        start = pos + RSTART; width = RLENGTH
        val = link[$1]
        rest = substr($0, start + width)
        pad = width - length(val)
        if (pad < 0) { sub(/^ /, "", rest); pad = 0 }
        printf "%s%s%*s%s\n", substr($0, 1, start - 1), val, pad, "", rest
    }
' "$@" "$here/storage_core_adapter_list.txt"
