#!/bin/sh
# "localcli system snmp set --enable true|false [--users LIST] [--communities LIST]": rewrites
# the root's etc/vmware/snmp.xml the way the host's SNMP service does (a new file in its
# place). An empty list ("") clears the setting. Other settings are not simulated.
root=$(cd "$(dirname "$0")/../.." && pwd)
conf="$root/etc/vmware/snmp.xml"
enable=- users=- communities=-
while [ $# -gt 0 ]; do
    case "$1" in
        --formatter=*) shift ;;
        -e | --enable) enable=${2-}; shift 2 || shift ;;
        --enable=*) enable=${1#--enable=}; shift ;;
        -u | --users) users=${2-}; shift 2 || shift ;;
        --users=*) users=${1#--users=}; shift ;;
        -c | --communities) communities=${2-}; shift 2 || shift ;;
        --communities=*) communities=${1#--communities=}; shift ;;
        *) echo "Error: Invalid option $1" >&2; exit 1 ;;
    esac
done
case "$enable" in
    -) ;;
    true | 1 | yes) enable=true ;;
    false | 0 | no) enable=false ;;
    *) echo "Error: Invalid value for --enable: $enable" >&2; exit 1 ;;
esac
for v in "$users" "$communities"; do
    case "$v" in *[\<\>\&:]*) echo "Error: Invalid value $v" >&2; exit 1 ;; esac
done
if [ ! -f "$conf" ]; then
    printf '<?xml version="1.0" encoding="ISO-8859-1"?>\n<config>\n<snmpSettings>\n</snmpSettings>\n</config>\n' > "$conf"
fi
# setting TAG VALUE: replaces the element, or adds it before </snmpSettings>.
setting() {
    [ "$2" = - ] && return 0
    if grep -q "<$1>" "$conf"; then
        sed "s:<$1>[^<]*</$1>:<$1>$2</$1>:" "$conf" > "$conf.new"
    else
        sed "s:</snmpSettings>:<$1>$2</$1>\n</snmpSettings>:" "$conf" > "$conf.new"
    fi
    mv "$conf.new" "$conf"
}
setting enable "$enable"
setting users "$users"
setting communities "$communities"
