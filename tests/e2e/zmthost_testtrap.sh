# The periodic test trap 11003, its period read from the processor variable "ZMHVM8".
# profiles: any
source "$(dirname "$0")/../lib/harness.sh"

ZARNSIM=$(h_bin zarnsim) || fail "no zarnsim"
h_mkroot
h_start zarnsim "$ZARNSIM" --root "$ORU_HOST_ROOT"
h_wait_for 10 test -e "$ORU_HOST_ROOT/vmfs/devices/zarnio-d0ccb0" || fail "zarnsim did not start"
ctl() { "$ZARNSIM" ctl --root "$ORU_HOST_ROOT" --wait 10 "$@"; }
h_start_master
ORUD=$(h_bin orud)
TRAPS=$ORU_HOST_ROOT/simdata/logs/traps.log
SUBAGENT_OID=1.3.6.1.4.1.61428.11.2.2.4.0.25
# 60 s of the suite's clock are 3 real seconds.
export ORU_SIM_SPEED=20
# Traps received since the current start of orud.
SEEN=0
since() { tail -n "+$(( SEEN + 1 ))" "$TRAPS"; }
tests() { since | grep -c '4.1.0 = OID: .1.3.6.1.4.1.61428.0.11003'; }
cold() { since | grep -q "1.3.6.1.6.3.1.1.5.1.*$SUBAGENT_OID"; }

# Variable absent (as on a new processor): no test trap, and the variable is created with 0.
h_start orud "$ORUD"
h_wait_for 30 cold || fail "no coldStart"
[ "$(ctl get-var ZMHVM8 u32)" = 0 ] || fail "ZMHVM8 not created with 0"
sleep 4
[ "$(tests)" = 0 ] || fail "test trap with interval 0"
h_stop orud
SEEN=$(wc -l < "$TRAPS")

# Interval 60: one trap at start, the next one period later, with the three bindings.
ctl set-var ZMHVM8 u32:60 > /dev/null || fail "cannot set ZMHVM8"
h_start orud "$ORUD"
h_wait_for 30 cold || fail "no coldStart"
[ "$(tests)" = 1 ] || fail "$(tests) test traps at start"
first=$(since | grep '61428.0.11003' | head -1)
want=".1.3.6.1.6.3.1.1.4.1.0 = OID: .1.3.6.1.4.1.61428.0.11003	.1.3.6.1.2.1.1.5.0 = STRING: \"$(h_uname nodename)\"	.1.3.6.1.4.1.61428.11.2.11.1.0 = INTEGER: 0	.1.3.6.1.4.1.61428.11.2.8.1.0 = STRING: \"Generic Trap Data\"	.1.3.6.1.6.3.1.1.4.3.0 = OID: .1.3.6.1.4.1.61428"
case $first in *"$want") ;; *) fail "test trap bindings: $first" ;; esac
second() { [ "$(tests)" -ge 2 ]; }
h_wait_for 20 second || fail "no second test trap"
h_stop orud
[ "$H_STATUS" = 0 ] || fail "orud status $H_STATUS"
echo "test trap: ok"
