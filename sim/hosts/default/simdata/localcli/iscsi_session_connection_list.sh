#!/bin/sh
# localcli iscsi session connection list: the host's connections, one block per file of
# iscsi_session_connection_list.d/ beside this script (as the host printed it), in name order.
# A connection comes and goes with the run-time state: an item
# <root>/simdata/state/iscsi/conn<N> with listed=false takes block <N> away, listed=true brings
# it back.
here=$(cd "$(dirname "$0")" && pwd)
state=$(dirname "$here")/state/iscsi
if [ $# -gt 0 ]; then echo "Error: Invalid option $1" >&2; exit 1; fi
for f in "$here/iscsi_session_connection_list.d"/*.txt; do
    [ -f "$f" ] || continue
    n=$(basename "$f" .txt)
    if [ -f "$state/conn$n" ] && [ "$(sed -n 's/^listed=//p' "$state/conn$n" | tail -n 1)" = false ]; then
        continue
    fi
    cat "$f"
done
exit 0
