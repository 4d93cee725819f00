#!/bin/sh
# localcli system module list [--enabled=BOOL] [--loaded=BOOL]: the host's listing
# (system_module_list.txt beside this script, as the host printed it) with the run-time state
# applied: an item <root>/simdata/state/modules/<name> with keys loaded and enabled (true or
# false) changes that module's row, or adds a row at the end for a module not listed;
# listed=false takes the row away. Rows without state are printed unchanged.
here=$(cd "$(dirname "$0")" && pwd)
state=$(dirname "$here")/state/modules
want_loaded= want_enabled=
while [ $# -gt 0 ]; do
    case "$1" in
        --loaded=*) want_loaded=${1#*=} ;;
        --enabled=*) want_enabled=${1#*=} ;;
        -l|--loaded) want_loaded=${2:-}; shift ;;
        -e|--enabled) want_enabled=${2:-}; shift ;;
        *) echo "Error: Invalid option $1" >&2; exit 1 ;;
    esac
    shift
done
for v in "$want_loaded" "$want_enabled"; do
    case "$v" in ""|true|false) ;; *) echo "Error: Invalid value $v: true or false" >&2; exit 1 ;; esac
done

set --
if [ -d "$state" ]; then
    for f in "$state"/*; do
        case "${f##*/}" in *.log|.*) continue ;; esac
        [ -f "$f" ] && set -- "$@" "$f"
    done
fi
awk -v listing="$here/system_module_list.txt" -v wl="$want_loaded" -v we="$want_enabled" '
    # State items first: key=value lines per module.
    FILENAME != listing {
        name = FILENAME; sub(/.*\//, "", name)
        if (!(name in seen)) { seen[name] = 1; order[++n] = name }
        eq = index($0, "=")
        if (eq > 1) st[name, substr($0, 1, eq - 1)] = substr($0, eq + 1)
        next
    }
    FNR == 1 { print; next }
    FNR == 2 {
        print
        # Column widths from the rule line under the heading.
        rest = $0
        for (c = 1; c <= 3 && match(rest, /-+/); c++) { w[c] = RLENGTH; rest = substr(rest, RSTART + RLENGTH) }
        next
    }
    {
        name = $1; loaded = $2; enabled = $3
        if (name in seen) {
            done[name] = 1
            if (st[name, "listed"] == "false") next
            if ((name, "loaded") in st) loaded = st[name, "loaded"]
            if ((name, "enabled") in st) enabled = st[name, "enabled"]
            if (loaded != $2 || enabled != $3) { row(name, loaded, enabled); next }
        }
        if (keep(loaded, enabled)) print
    }
    function keep(l, e) { return (wl == "" || wl == l) && (we == "" || we == e) }
    function row(name, l, e) {
        if (keep(l, e)) printf "%-*s  %*s  %*s\n", w[1], name, w[2], l, w[3], e
    }
    END {
        for (i = 1; i <= n; i++) {
            name = order[i]
            if (name in done || st[name, "listed"] == "false") continue
            l = (name, "loaded") in st ? st[name, "loaded"] : "true"
            e = (name, "enabled") in st ? st[name, "enabled"] : "true"
            row(name, l, e)
        }
    }
' "$@" "$here/system_module_list.txt"
