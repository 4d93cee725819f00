#!/usr/bin/python
# Lists the host's management VMkernel interfaces for the agent's Entity MIB. For each
# interface tagged "Management", in the host's order, three lines:
#   {'Name': 'vmk0', 'Enabled': True, 'MTU': 1500}
#   IPv4: [{'Address': '192.0.2.11', 'Netmask': '255.255.255.0', 'Type': 'STATIC'}]
#   IPv6: [{'Address': 'fe80::1', 'Prefix': 64, 'Type': 'STATIC', 'Status': 'PREFERRED'}, ...]
# "Address" is the first key of every address dictionary; the interface line carries no
# address and no protocol name.
import ast
import subprocess
import sys


def localcli(*args):
    out = subprocess.check_output(["localcli", "--formatter=python"] + list(args))
    text = out.decode("utf-8", "replace").strip()
    return ast.literal_eval(text) if text else []


def management_interfaces():
    for intf in localcli("network", "ip", "interface", "list"):
        name = intf.get("Name", "")
        tags = localcli("network", "ip", "interface", "tag", "get", "-i", name)
        if "Management" in tags.get("Tags", []):
            yield intf


def main():
    try:
        interfaces = list(management_interfaces())
        ipv6 = localcli("network", "ip", "interface", "ipv6", "address", "list")
        for intf in interfaces:
            name = intf.get("Name", "")
            ipv4 = localcli("network", "ip", "interface", "ipv4", "get", "-i", name)
            print({"Name": name, "Enabled": intf.get("Enabled"), "MTU": intf.get("MTU")})
            print("IPv4:", [{"Address": a.get("IPv4 Address", ""),
                             "Netmask": a.get("IPv4 Netmask", ""),
                             "Type": a.get("Address Type", "")}
                            for a in ipv4 if a.get("IPv4 Address")])
            print("IPv6:", [{"Address": a.get("Address", ""),
                             "Prefix": a.get("Netmask"),
                             "Type": a.get("Type", ""),
                             "Status": a.get("Status", "")}
                            for a in ipv6 if a.get("Interface") == name and a.get("Address")])
    except (OSError, subprocess.CalledProcessError, ValueError, SyntaxError, AttributeError) as e:
        sys.stderr.write("intf-mgmt.py: %s\n" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
