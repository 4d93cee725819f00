#!/bin/sh
# df with options: -u prints simdata/df-u.txt, the host's output with each volume's mount point
# by its UUID, as the host printed it.
data=$(cd "$(dirname "$0")" && pwd)
case "$*" in
  -u) exec cat "$data/df-u.txt" ;;
esac
echo "df: unrecognized option '$1'" >&2
exit 1
