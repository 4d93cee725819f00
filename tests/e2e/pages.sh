# The processor's pages in a real browser (headless Chromium): every page loads and is saved as
# a screenshot in the test's output directory; the rendered DOM holds the profile's OS name and
# host name, a NIC's speed, a SATA disk's temperature and the health log's OS Info record; a NIC
# link taken down with the host-state command turns its row and the Network badge red within the
# link check's period; the link trap is on the Alerts page, newest first, named from mibs/; the
# server answers GET and HEAD only, on loopback only. Tables walked again are split into segments
# walked at once (every 4 rows here) and still show the agent's rows.
# profiles: any
source "$(dirname "$0")/../lib/harness.sh"
source "$H_SRC/tests/lib/pages.sh"

h_mkroot "${ORU_TEST_PROFILE:-default}"
# 30 s of the suite's clock (the link check's period) are 6 real seconds.
export ORU_SIM_SPEED=5
OUT=$H_BUILD/test-output/pages-$H_PROFILE
rm -rf "$OUT" && mkdir -p "$OUT" || fail "no output directory $OUT"
D=$ORU_HOST_ROOT/simdata/dom
mkdir -p "$D"

h_start_zarnsim
h_start tevid "$(h_bin tevid)"
h_wait_for 10 test -S "$ORU_HOST_ROOT/opt/orud/sockets/agentx/bmc" || fail "tevid does not listen"
h_start orud "$(h_bin orud)"
h_start kelnd "$(h_bin kelnd)"
h_wait_for 60 h_orud_initialised || fail "orud did not finish its start-up"
h_wait_for 60 sh -c "'$(h_bin zarnsim)' ctl --root '$ORU_HOST_ROOT' keln-dump | grep -q '\"OS Info\": '" \
  || fail "no OS Info record in the health log"
p_start --segment-rows 4

# Every page loads with its title, is saved as a screenshot, and runs nothing.
for p in "${P_PAGES[@]}"; do
  path=${p%% *} title=${p#* }
  f=$D/$(echo "${path#/}" | tr -c 'a-z\n-' _).html
  p_dom "$path" "$f" || fail "page $path did not load"
  [ "$(p_q "$f" title)" = "$title - $(h_uname nodename) - Zarn" ] || fail "title of $path: $(p_q "$f" title)"
  [ "$(p_q "$f" scripts)" = 0 ] || fail "a script element on $path"
  name=$(echo "${path#/}" | tr -c 'a-z\n-' _); name=${name:-overview}
  p_shot "$path" "$OUT/$name.png" || fail "no screenshot of $path"
done

# Values against the profile.
ov=$D/.html
[ "$(p_q "$ov" item os)" = "$(h_conf product)" ] || fail "OS name: $(p_q "$ov" item os)"
[ "$(p_q "$ov" item hostname)" = "$(h_uname nodename)" ] || fail "host name: $(p_q "$ov" item hostname)"
[ "$(p_q "$ov" host)" = "$(h_uname nodename)" ] || fail "host name in the header: $(p_q "$ov" host)"
[ "$(p_q "$ov" badge network)" = ok ] || fail "Network badge at start: $(p_q "$ov" badge network)"

speed_text() { awk -v m="$1" 'BEGIN { if (m >= 1000 && m % 1000 == 0) printf "%d Gb/s", m / 1000; else printf "%d Mb/s", m }'; }
STATE=$ORU_HOST_ROOT/simdata/state/nic
UP=
for n in $(ls "$STATE" | grep -v '\.' | sort -V); do
  [ "$(sed -n 's/^link=//p' "$STATE/$n")" = up ] && { UP=$n; break; }
done
[ -n "$UP" ] || fail "profile needs a NIC that is up"
net=$D/network.html
want=$(speed_text "$(sed -n 's/^speed=//p' "$STATE/$UP")")
[ "$(p_q "$net" cell nics "$UP" speed)" = "$want" ] || fail "speed of $UP: $(p_q "$net" cell nics "$UP" speed), not $want"
[ "$(p_q "$net" cell nics "$UP" link)" = up ] || fail "link of $UP at start: $(p_q "$net" cell nics "$UP" link)"
[ "$(p_q "$net" badge network)" = ok ] || fail "Network badge at start"

# The first SATA disk's temperature, as the IDE group's expectations read it from the profile.
t=$(python3 "$H_SRC/tests/lib/ide_expect.py" "$ORU_HOST_ROOT" | sed -n 's/^\.1\.3\.6\.1\.4\.1\.61428\.14\.2\.4\.1\.1\.23\.\([0-9.]*\) = Gauge32: \([0-9]*\)$/\1 \2/p' | head -n 1)
[ -n "$t" ] || fail "profile has no SATA disk"
got=$(p_q "$D/storage.html" cell drives "sata.${t% *}" temperature)
[ "$got" = "${t#* } °C" ] || fail "temperature of SATA disk ${t% *}: $got, not ${t#* } °C"

# The health log's OS Info record, decoded through its descriptors.
seq=$(h_zarnsim_ctl keln-dump | sed -n 's/^#\([0-9]*\) .*"OS Info": .*/\1/p' | tail -n 1)
p_q "$D/health-log.html" fields records "$seq" | grep -qxF "OS Name=$(h_conf product)" \
  || fail "OS Info record #$seq: $(p_q "$D/health-log.html" fields records "$seq")"

# A table walked again, in segments: the same rows as one walk of the agent's column.
walk_col() { h_snmp snmpbulkwalk -Cr16 "$1" | sed -n "s/^\.$1\.\([0-9.]*\) = STRING: \"\(.*\)\"\$/\1|\2/p"; }
want=$(walk_col 1.3.6.1.2.1.25.4.2.1.2)
[ "$(printf '%s\n' "$want" | wc -l)" -gt 8 ] || fail "too few running worlds in the profile for segments"
for round in first again; do
  sleep 3.2  # the pages' cache has expired: a new walk, split by the rows of the last one
  p_dom /inventory "$D/inventory.html" || fail "inventory page did not load"
  [ "$(p_q "$D/inventory.html" column running name)" = "$want" ] || fail "running software ($round walk): $(p_q "$D/inventory.html" column running name | head -n 3) ..."
done

# Alerts: the agent's coldStart, named from the modules.
oru_mib_env "$H_SRC"
cold=$(snmptranslate .1.3.6.1.6.3.1.1.5.1)
p_q "$D/alerts.html" texts traps | grep -qxF "$cold" || fail "no $cold on the Alerts page"

# A link taken down: within the check's period (30 s of the suite's clock), plus the pages'
# cache (3 s) and the page loads, the row and the Network badge say so. The agent's NIC tables
# keep their rows for 60 s of its clock; the row goes by the link trap, which comes with the check.
h_host set nic "$UP" link=down || fail "host set link=down"
limit=$(awk -v s="$ORU_SIM_SPEED" 'BEGIN { printf "%d", 30 / s + 3 + 3 }')
start=$SECONDS seen=
while [ $((SECONDS - start)) -le "$limit" ]; do
  p_dom /network "$net" || fail "network page did not load"
  if [ "$(p_q "$net" rowclass nics "$UP")" = bad ] && [ "$(p_q "$net" badge network)" = failed ]; then
    seen=1; break
  fi
  sleep 0.5
done
[ -n "$seen" ] || fail "row of $UP and Network badge after ${limit}s: $(p_q "$net" rowclass nics "$UP") / $(p_q "$net" badge network)"
case $(p_q "$net" cell nics "$UP" link) in down*) ;; *) fail "link of $UP: $(p_q "$net" cell nics "$UP" link)" ;; esac
[ "$(p_q "$net" cell nics "$UP" condition)" = failed ] || fail "condition of $UP: $(p_q "$net" cell nics "$UP" condition)"
p_shot /network "$OUT/network-link-down.png" || fail "no screenshot of the link down"
p_dom / "$ov" && [ "$(p_q "$ov" badge network)" = failed ] || fail "Overview's Network badge: $(p_q "$ov" badge network)"

# The link trap: the newest on the Alerts page, its name and its state binding from mibs/.
p_dom /alerts "$D/alerts.html" || fail "alerts page did not load"
lost=$(snmptranslate .1.3.6.1.4.1.61428.0.18012)
[ "$lost" != .1.3.6.1.4.1.61428.0.18012 ] || fail "mibs/ do not name 18012"
first=$(p_q "$D/alerts.html" rows traps | head -n 1)
[ "$(p_q "$D/alerts.html" cell traps "$first" trap)" = "$lost" ] || fail "newest trap: $(p_q "$D/alerts.html" cell traps "$first" trap)"
idx=$(p_q "$net" rows nics | grep -nxF "$UP" | cut -d: -f1)
state=$(snmptranslate .1.3.6.1.4.1.61428.18.2.3.1.1.14.$idx)
p_q "$D/alerts.html" cell traps "$first" bindings | grep -qF "$state = " || fail "no $state binding: $(p_q "$D/alerts.html" cell traps "$first" bindings)"

# GET and HEAD only; anything else a plain error page; loopback only.
python3 - "$P_ADDR" <<'PY' || fail "methods"
import http.client, sys
host, port = sys.argv[1].rsplit(":", 1)
def ask(method, path="/"):
    c = http.client.HTTPConnection(host, int(port), timeout=10)
    c.request(method, path, body=b"x" if method in ("POST", "PUT", "PATCH") else None)
    r = c.getresponse()
    body = r.read()
    c.close()
    return r, body
r, b = ask("GET")
assert r.status == 200 and r.getheader("Content-Type").startswith("text/html"), r.status
assert "script-src" not in (r.getheader("Content-Security-Policy") or "x"), "policy"
r, b = ask("HEAD", "/network")
assert r.status == 200 and b == b"", (r.status, b)
for m in ("POST", "PUT", "DELETE", "PATCH", "OPTIONS"):
    r, b = ask(m, "/network")
    assert r.status == 405, (m, r.status)
    assert r.getheader("Allow") == "GET, HEAD", (m, r.getheader("Allow"))
    assert b"405 Method Not Allowed" in b and b"<script" not in b, (m, b)
r, b = ask("GET", "/nothing-here")
assert r.status == 404 and b"404 Not Found" in b, (r.status, b)
PY
port=${P_ADDR##*:}
ss -Htln "sport = :$port" | awk '{ print $4 }' | grep -vq "^127\.0\.0\.1:$port$" && fail "listens beyond loopback: $(ss -Htln "sport = :$port")"
[ -n "$(ss -Htln "sport = :$port")" ] || fail "not listening on $P_ADDR"

h_stop zarnweb
[ "$H_STATUS" = 0 ] || fail "zarnweb status $H_STATUS"
echo "processor pages: ok (screenshots in $OUT)"
