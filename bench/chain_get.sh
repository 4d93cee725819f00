#!/usr/bin/env bash
# Cost of a GET through the whole chain (snmpd -> zarnsim -> tevid -> orud) against a GET that
# the processor's master answers itself, on an optimised build.
#   bench/chain_get.sh [REQUESTS]        (default 500; builds build-bench when missing)
set -u
SRC=$(cd "$(dirname "$0")/.." && pwd)
export ORU_SOURCE_DIR=$SRC ORU_BUILD_DIR=${ORU_BUILD_DIR:-$SRC/build-bench}
N=${1:-500}
if [ ! -x "$ORU_BUILD_DIR/agent/orud" ]; then
  "$SRC/scripts/deps"
  cmake -S "$SRC" -B "$ORU_BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DORU_TESTS=OFF >/dev/null
  cmake --build "$ORU_BUILD_DIR" -j "$(nproc)" >/dev/null
fi
source "$SRC/tests/lib/harness.sh"

h_mkroot default
h_start_zarnsim
h_start tevid "$(h_bin tevid)"
h_wait_for 10 test -S "$ORU_HOST_ROOT/opt/orud/sockets/agentx/bmc" || fail "tevid"
h_start orud "$(h_bin orud)"
h_wait_for 30 h_snmp snmpget 1.3.6.1.4.1.61428.11.1.1.0 || fail "orud does not answer"

measure() {
  local oid=$1 start end
  start=$(date +%s.%N)
  for _ in $(seq "$N"); do h_snmp snmpget "$oid" >/dev/null || fail "GET $oid"; done
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" -v n="$N" 'BEGIN { printf "%.3f", (e - s) * 1000 / n }'
}
master=$(measure 1.3.6.1.2.1.1.3.0)
chain=$(measure 1.3.6.1.4.1.61428.11.1.1.0)
printf 'GET answered by the master:   %s ms per request (%d requests, one snmpget each)\n' "$master" "$N"
printf 'GET through the whole chain:  %s ms per request\n' "$chain"
awk -v m="$master" -v c="$chain" 'BEGIN { printf "chain overhead:               %.3f ms\n", c - m }'
