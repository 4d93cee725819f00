# The PCI slot and function tables through the whole chain (snmpwalk -> snmpd -> zarnsim ->
# tevid -> orud), against the profile's PCI listing and SMBIOS slot records.
source "$(dirname "$0")/../lib/harness.sh"

h_mkroot default
export ORU_SIM_SPEED=20
h_start_zarnsim
h_start tevid "$(h_bin tevid)"
h_wait_for 10 test -S "$ORU_HOST_ROOT/opt/orud/sockets/agentx/bmc" || fail "tevid does not listen"
h_start orud "$(h_bin orud)"
S=.1.3.6.1.4.1.61428.1.2.13.1.1
F=.1.3.6.1.4.1.61428.1.2.13.2.1
answers() { h_snmp snmpgetnext $F.1 | grep -q "^$F\.1\."; }
h_wait_for 40 answers || fail "the PCI function table does not answer through the chain"
h_wait_for 60 h_orud_initialised || fail "orud did not finish its start-up"
walk=$(h_snmp snmpwalk .1.3.6.1.4.1.61428.1.2.13) || fail "walk failed"
cell() { printf '%s\n' "$walk" | sed -n "s/^$1 = //p"; }

# The profile's PCI functions, one line each: bus dev fn vendor device subven subdev class
# sub progif rev irq slot (numbers in decimal). Bridges and class 0 are not in the inventory.
funcs=$(cat "$ORU_HOST_ROOT"/simdata/localcli/hardware_pci_list.d/*.txt | awk '
  function h(v,   i, n, c) {
    v = tolower(v); sub(/^0x/, "", v); n = 0
    for (i = 1; i <= length(v); i++) { c = index("0123456789abcdef", substr(v, i, 1)); if (!c) break; n = n * 16 + c - 1 }
    return n
  }
  function out() {
    if (addr == "" || cls == 0 || cls == 6) return
    split(addr, a, "[:.]")
    printf "%d %d %d %d %d %d %d %d %d %d %d %d %d\n", h("0x" a[2]), h("0x" a[3]), h("0x" a[4]),
      ven, dev, sven, sdev, cls, sc, pif, rev, irq, slot
  }
  /^[0-9a-f][0-9a-f][0-9a-f][0-9a-f]:/ { out(); addr = $1; slot = 0 }
  $1 == "Vendor" && $2 == "ID:" { ven = h($3) }
  $1 == "Device" && $2 == "ID:" { dev = h($3) }
  $1 == "SubVendor" { sven = h($3) }
  $1 == "SubDevice" { sdev = h($3) }
  $1 == "Device" && $2 == "Class:" { c = h($3); cls = int(c / 256); sc = c % 256 }
  $1 == "Programming" { pif = h($3) }
  $1 == "Revision" { rev = h($3) }
  $1 == "IRQ:" { irq = $2 }
  $1 == "Physical" { slot = ($3 + 0 < 255) ? $3 + 0 : 0 }
  END { out() }')
[ -n "$funcs" ] || fail "no PCI functions in the profile"

nf=0 ns=0
while read -r bus dev fn ven did sven sdev cls sub pif rev irq slot; do
  nf=$((nf + 1))
  i=$bus.$dev.$fn
  [ "$(cell $F.1.$i)" = "INTEGER: $bus" ] || fail "function $i: column 1 $(cell $F.1.$i)"
  [ "$(cell $F.3.$i)" = "INTEGER: $fn" ] || fail "function $i: column 3"
  want=$(printf '%02X %02X %02X' "$pif" "$sub" "$cls")
  got=$(h_snmp snmpget -Oqv -Ox $F.4.$i | tr -d '"\n' | sed 's/ *$//')
  [ "$got" = "$want" ] || fail "function $i: class code '$got', want '$want'"
  [ -n "$(cell $F.5.$i)" ] || fail "function $i: no class description"
  if [ "$cls" = 1 ] && [ "$sub" = 6 ]; then
    [ "$(cell $F.5.$i)" = 'STRING: "SATA Contrller"' ] || fail "SATA function $i: $(cell $F.5.$i)"
  fi
  if [ "$cls" = 2 ] && { [ "$sven" = $((0x1F2B)) ] || [ "$sven" = $((0x1E35)) ]; }; then
    wd=$sdev wv=$sven
  else
    wd=$did wv=$ven
  fi
  [ "$(cell $F.6.$i)" = "INTEGER: $wd" ] && [ "$(cell $F.7.$i)" = "INTEGER: $wv" ] \
    || fail "function $i: IDs $(cell $F.6.$i) $(cell $F.7.$i), want $wd $wv"
  [ "$(cell $F.8.$i)" = "INTEGER: $rev" ] || fail "function $i: revision $(cell $F.8.$i)"
  [ "$(cell $F.9.$i)" = "INTEGER: $irq" ] || fail "function $i: IRQ $(cell $F.9.$i)"
  [ "$(cell $F.10.$i)" = "INTEGER: 2" ] || fail "function $i: status $(cell $F.10.$i)"

  # A slot row for function 0, sub-class 6 and the maker's embedded controller.
  if [ "$fn" = 0 ] || [ "$sub" = 6 ] || { [ "$ven" = $((0x1F2B)) ] && [ "$did" = $((0x2A61)) ]; }; then
    ns=$((ns + 1))
    j=$i.$slot
    [ "$(cell $S.3.$j)" = "INTEGER: $slot" ] || fail "slot row $j: $(cell $S.3.$j)"
    [ "$(cell $S.4.$j)" = "$(printf 'STRING: "%04X%04X"' "$ven" "$did")" ] || fail "slot row $j: ID $(cell $S.4.$j)"
    case $(cell $S.5.$j) in 'STRING: "'?*) ;; *) fail "slot row $j: no product" ;; esac
    [ "$(cell $S.8.$j) $(cell $S.10.$j) $(cell $S.11.$j) $(cell $S.12.$j) $(cell $S.13.$j)" = \
      "INTEGER: 0 INTEGER: 1 INTEGER: 0 INTEGER: -1 INTEGER: 0" ] || fail "slot row $j: fixed columns"
  fi
done <<< "$funcs"
[ "$(printf '%s\n' "$walk" | grep -c "^$F\.1\.")" = "$nf" ] || fail "not $nf function rows"

# Empty PCI and mezzanine slots of the SMBIOS records: usage 2 or 3.
empty=$(awk '
  function h(v,   i, n, c) {
    v = tolower(v); sub(/^0x/, "", v); n = 0
    for (i = 1; i <= length(v); i++) { c = index("0123456789abcdef", substr(v, i, 1)); if (!c) break; n = n * 16 + c - 1 }
    return n
  }
  function flush() {
    if (t == 9 && (u == 2 || u == 3) && (d ~ /PCI/ || d ~ /Mezzanine/))
      printf "%d %d %d %d\n", b, int(df / 8), df % 8, id, w
    t = 0; d = ""; u = 0; b = 0; df = 0; id = 0; w = 0
  }
  /^type / { flush(); t = $2 }
  $1 == "designation" { d = $0 }
  $1 == "current_usage" { u = $3 }
  $1 == "slot_id" { id = $3 }
  $1 == "bus" { b = h($3) }
  $1 == "devfn" { df = h($3) }
  $1 == "data_bus_width" { w = h($3) }
  END { flush() }' "$ORU_HOST_ROOT/simdata/smbios.txt")
[ -n "$empty" ] || fail "the profile has no empty PCI slot"
while read -r bus dev fn id; do
  ns=$((ns + 1))
  j=$bus.$dev.$fn.$id
  [ "$(cell $S.4.$j)" = "Hex-STRING: FF FF FF FF FF FF FF FF " ] || fail "empty slot $j: $(cell $S.4.$j)"
  [ "$(cell $S.5.$j)" = 'STRING: "(Empty)"' ] || fail "empty slot $j: $(cell $S.5.$j)"
  [ "$(cell $S.8.$j) $(cell $S.10.$j)" = "INTEGER: 2 INTEGER: 2" ] || fail "empty slot $j: state"
done <<< "$empty"
[ "$(printf '%s\n' "$walk" | grep -c "^$S\.1\.")" = "$ns" ] || fail "not $ns slot rows"
printf '%s\n' "$walk" | grep -q "^$S\.7\." && fail "column 7 answered"
echo "PCI tables: ok ($ns slot rows, $nf function rows)"
