#!/bin/sh
# "localcli system snmp set --enable true|false": rewrites the root's etc/vmware/snmp.xml the
# way the host's SNMP service does (a new file in its place). Other settings are not simulated.
root=$(cd "$(dirname "$0")/../.." && pwd)
conf="$root/etc/vmware/snmp.xml"
enable=""
while [ $# -gt 0 ]; do
    case "$1" in
        --formatter=*) shift ;;
        -e | --enable) enable=$2; shift 2 ;;
        --enable=*) enable=${1#--enable=}; shift ;;
        *) echo "Error: Invalid option $1" >&2; exit 1 ;;
    esac
done
case "$enable" in
    true | 1 | yes) enable=true ;;
    false | 0 | no) enable=false ;;
    *) echo "Error: Missing or invalid value for --enable" >&2; exit 1 ;;
esac
if [ ! -f "$conf" ]; then
    printf '<?xml version="1.0" encoding="ISO-8859-1"?>\n<config>\n<snmpSettings>\n<enable>false</enable>\n</snmpSettings>\n</config>\n' > "$conf"
fi
sed "s:<enable>[^<]*</enable>:<enable>$enable</enable>:" "$conf" > "$conf.new" && mv "$conf.new" "$conf"
