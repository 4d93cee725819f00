#!/bin/sh
# localcli iscsi adapter get -A <adapter>: the host's output for that adapter
# (iscsi_adapter_get.d/<adapter>.txt beside this script, as the host printed it).
here=$(cd "$(dirname "$0")" && pwd)
name=
while [ $# -gt 0 ]; do
    case "$1" in
        -A|--adapter) name=${2:-}; shift ;;
        --adapter=*) name=${1#*=} ;;
        *) echo "Error: Invalid option $1" >&2; exit 1 ;;
    esac
    shift
done
case "$name" in
    "") echo "Error: Missing required parameter -A|--adapter" >&2; exit 1 ;;
    */*|.*) echo "Error: Invalid adapter $name" >&2; exit 1 ;;
esac
if [ -f "$here/iscsi_adapter_get.d/$name.txt" ]; then
    exec cat "$here/iscsi_adapter_get.d/$name.txt"
fi
echo "Error: Unable to find adapter $name" >&2
exit 1
