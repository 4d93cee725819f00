# The processor's pages on a host whose names hold HTML and script text (profile markup: the host
# name, a NIC's description, a SATA and an NVMe drive model): in headless Chromium every page
# shows that text literally, as text, and no script of it ran (no script element, the title and
# the body as the pages made them).
source "$(dirname "$0")/../lib/harness.sh"
source "$H_SRC/tests/lib/pages.sh"

h_mkroot markup
D=$ORU_HOST_ROOT/simdata/dom
mkdir -p "$D"
h_start_zarnsim
h_start tevid "$(h_bin tevid)"
h_wait_for 10 test -S "$ORU_HOST_ROOT/opt/orud/sockets/agentx/bmc" || fail "tevid does not listen"
h_start orud "$(h_bin orud)"
h_wait_for 60 h_orud_initialised || fail "orud did not finish its start-up"
p_start

host=$(h_uname nodename)
case $host in *"<script>"*) ;; *) fail "profile's host name holds no script: $host" ;; esac
for p in "${P_PAGES[@]}"; do
  path=${p%% *} title=${p#* }
  f=$D/$(echo "${path#/}" | tr -c 'a-z\n-' _).html
  p_dom "$path" "$f" || fail "page $path did not load"
  [ "$(p_q "$f" scripts)" = 0 ] || fail "a script element or what a script set on $path"
  [ "$(p_q "$f" title)" = "$title - $host - Zarn" ] || fail "title of $path: $(p_q "$f" title)"
  [ "$(p_q "$f" host)" = "$host" ] || fail "host name on $path: $(p_q "$f" host)"
done
[ "$(p_q "$D/.html" item hostname)" = "$host" ] || fail "host name: $(p_q "$D/.html" item hostname)"

# The NIC description: the SMBIOS name of the adapter of vmnic4.
nic=$(sed -n 's/^ *name = "\(.*<script>.*\)"$/\1/p' "$ORU_HOST_ROOT/simdata/smbios.txt" | sed 's/\\"/"/g')
[ -n "$nic" ] || fail "profile's SMBIOS names no NIC with a script"
[ "$(p_q "$D/network.html" cell nics vmnic4 model)" = "$nic" ] || fail "model of vmnic4: $(p_q "$D/network.html" cell nics vmnic4 model)"

# The drive models: the SATA disk's as the IDE group's expectations read it, the NVMe drive's
# from its state.
sata=$(python3 "$H_SRC/tests/lib/ide_expect.py" "$ORU_HOST_ROOT" | sed -n 's/^\.1\.3\.6\.1\.4\.1\.61428\.14\.2\.4\.1\.1\.3\.[0-9.]* = STRING: "\(.*<script>.*\)"$/\1/p')
nvme=$(sed -n 's/^model=//p' "$ORU_HOST_ROOT/simdata/state/nvme/vmhba4")
for m in "$sata" "$nvme"; do
  case $m in *"<"*) ;; *) fail "profile's drive model holds no markup: $m" ;; esac
  p_q "$D/storage.html" texts drives | grep -qxF -- "$m" || fail "drive model $m not shown as text"
done
echo "pages with markup in host values: ok"
