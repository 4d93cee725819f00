# The processor's pages under the test's host root: zarnweb started through the harness, pages
# loaded in headless Chromium (its rendered DOM, a screenshot). Source after harness.sh.

# p_start [ARGS...]: starts zarnweb (with ARGS) against the root's master (H_SNMP_PORT) with the
# suite's MIB modules; sets P_ADDR (127.0.0.1:PORT).
p_start() {
  local mibs
  mapfile -t mibs < <(oru_mib_env "$H_SRC"; echo "MIBDIRS=$MIBDIRS"; echo "MIBS=$MIBS")
  rm -f "$ORU_HOST_ROOT/simdata/pages.addr"
  h_start zarnweb env "${mibs[@]}" "$(h_bin zarnweb)" --root "$ORU_HOST_ROOT" \
    --snmp-port "$H_SNMP_PORT" --community "$H_COMMUNITY" --address-file "$ORU_HOST_ROOT/simdata/pages.addr" "$@"
  h_wait_for 10 test -s "$ORU_HOST_ROOT/simdata/pages.addr" || fail "zarnweb did not start"
  P_ADDR=$(cat "$ORU_HOST_ROOT/simdata/pages.addr")
}

# Chromium, headless, its profile inside the root; it inherits ORU_HOST_ROOT, so whatever of it
# is left when the test ends goes with the root's processes.
p_chromium() {
  timeout -k 5 60 chromium --headless --no-sandbox --disable-gpu --no-first-run \
    --disable-extensions --disable-background-networking --disable-component-update \
    --hide-scrollbars --user-data-dir="$ORU_HOST_ROOT/simdata/chromium" "$@" \
    2>>"$ORU_HOST_ROOT/simdata/logs/chromium.log"
}

# p_dom PATH FILE: the page as the browser rendered it.
p_dom() { p_chromium --dump-dom "http://$P_ADDR$1" > "$2" && [ -s "$2" ]; }

# p_shot PATH PNG: a screenshot of the page.
p_shot() { p_chromium --window-size=1400,1000 --screenshot="$2" "http://$P_ADDR$1" >/dev/null && [ -s "$2" ]; }

# p_q FILE QUERY...: a value of a rendered page (tests/lib/pages_dom.py).
p_q() { python3 "$H_SRC/tests/lib/pages_dom.py" "$@"; }

# The pages, path and title.
P_PAGES=("/ Overview" "/network Network" "/storage Storage" "/inventory Inventory" "/alerts Alerts"
         "/health-log Health log")
