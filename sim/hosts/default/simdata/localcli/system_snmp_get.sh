#!/bin/sh
# "localcli [--formatter=xml] system snmp get": the host SNMP agent's configuration, read from
# the root's etc/vmware/snmp.xml (a missing file reads as the agent's defaults, disabled).
root=$(cd "$(dirname "$0")/../.." && pwd)
conf="$root/etc/vmware/snmp.xml"
xml=0
for a in "$@"; do
    case "$a" in --formatter=xml) xml=1 ;; esac
done

# Text of one element of the configuration (values stay XML-escaped as the file has them).
val() {
    [ -f "$conf" ] || return 0
    sed -n "s:.*<$1>\([^<]*\)</$1>.*:\1:p" "$conf" | head -n 1
}
enable=$(val enable)
[ "$enable" = true ] || enable=false
port=$(val port)
[ -n "$port" ] || port=161
largestorage=$(val largestorage)
[ -n "$largestorage" ] || largestorage=true

# name kind value: kind s (string), b (boolean), i (integer), l (list, items split at sep)
field() {
    name=$1 kind=$2 value=$3 sep=${4:-,}
    if [ "$xml" = 0 ]; then
        label=$(printf '%s' "$name" | sed 's/^./\U&/')
        [ "$kind" = l ] && value=$(printf '%s' "$value" | sed "s/$sep/, /g")
        printf '   %s: %s\n' "$label" "$value"
        return
    fi
    printf '      <field name="%s">\n' "$name"
    case $kind in
        s) printf '         <string>%s</string>\n' "$value" ;;
        b) printf '         <boolean>%s</boolean>\n' "$value" ;;
        i) printf '         <integer>%s</integer>\n' "$value" ;;
        l) printf '         <list type="string">\n'
           printf '%s\n' "$value" | tr "$sep" '\n' | while IFS= read -r item; do
               [ -n "$item" ] && printf '            <string>%s</string>\n' "$item"
           done
           printf '         </list>\n' ;;
    esac
    printf '      </field>\n'
}

if [ "$xml" = 1 ]; then
    echo '<?xml version="1.0" encoding="utf-8"?>'
    echo '<output xmlns="http://www.vmware.com/Products/ESX/5.0/esxcli">'
    echo '<root>'
    echo '   <structure typeName="SnmpAgent">'
fi
field authentication s "$(val authProtocol)"
field communities l "$(val communities)"
field enable b "$enable"
field engineid s "$(val engineid)"
field hwsrc s "$(val hwsrc)"
field largestorage b "$largestorage"
field loglevel s "$(val loglevel)"
field notraps l "$(val notraps)"
field port i "$port"
field privacy s "$(val privProtocol)"
field remoteusers l "$(val remoteusers)"
field syscontact s "$(val syscontact)"
field syslocation s "$(val syslocation)"
field targets l "$(val targets)" ';'
field users l "$(val users)" ';'
field v3targets l "$(val v3targets)" ';'
if [ "$xml" = 1 ]; then
    echo '   </structure>'
    echo '</root>'
    echo '</output>'
fi
