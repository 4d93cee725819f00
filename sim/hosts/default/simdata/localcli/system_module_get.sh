#!/bin/sh
# localcli system module get -m NAME: the module's block of system_module_get.d/NAME.txt.
dir=$(cd "$(dirname "$0")" && pwd)/system_module_get.d
name=
while [ $# -gt 0 ]; do
  case "$1" in
    -m|--module) name=${2:-}; shift 2 || shift ;;
    --module=*) name=${1#--module=}; shift ;;
    *) echo "Error: Invalid option $1" >&2; exit 1 ;;
  esac
done
[ -n "$name" ] || { echo "Error: Missing required parameter -m|--module" >&2; exit 1; }
case "$name" in
  */* | .*) ;;
  *) [ -f "$dir/$name.txt" ] && exec cat "$dir/$name.txt" ;;
esac
echo "Error: Unable to find module $name" >&2
exit 1
