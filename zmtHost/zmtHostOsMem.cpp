// Memory scalars: the host's physical and paging memory in MiB, from the kernel statistics.
#include <iterator>

#include "common/utils.h"
#include "platform/clock.h"
#include "zmtHost/zmtHostSoftware.h"

// A nextRefresh of 0 lets the first update_mem_info call read at once.
zmtHostMemState zmtHostMem = {0, 0, 0, 0, 0};

namespace {

const oid kMemOid[] = {1, 3, 6, 1, 4, 1, 61428, 11, 2, 13};
constexpr int kRefreshSeconds = 300;

// The values are the object numbers below kMemOid. They must stay contiguous, because the first
// and last are registered as a range and the handler switches on them.
enum MemObject : oid { TOTAL_PHYS = 1, FREE_PHYS, TOTAL_PAGING, FREE_PAGING };

// The library copies the value into the varbind, so passing the address of a parameter is fine.
void answer(netsnmp_request_info* r, int32_t value) {
    snmp_set_var_typed_value(r->requestvb, ASN_INTEGER, &value, sizeof value);
}

}  // namespace

void init_zmtHostOsMem() {
    // The start-up read comes before the registration: a request answered while the agent is
    // still starting (a trap's event-loop pass) never sees the scalars unread.
    update_mem_info();
    netsnmp_handler_registration* reg = netsnmp_create_handler_registration(
        "zmtHostOsMem", handle_zmtHostOsMem, kMemOid, std::size(kMemOid), HANDLER_CAN_RONLY);
    // A failure is only logged, so the agent keeps starting without these scalars.
    if (reg == nullptr ||
        netsnmp_register_scalar_group(reg, TOTAL_PHYS, FREE_PAGING) != SNMPERR_SUCCESS) {
        snmp_log(LOG_ERR, "error registering zmtHostOsMem\n");
    }
}

void update_mem_info() {
    time_t now = oruTime();
    if (now < zmtHostMem.nextRefresh) return;
    debugMsg("zmtHostMem: update_mem_info() inside timeToScanMem...\n");
    // The next time is set before the read, so the wait applies whatever the read brings: a
    // refresh at 1000 blocks others until 1300.
    zmtHostMem.nextRefresh = now + kRefreshSeconds;
    // Zeroed first, so a field that getMemInfo does not fill is published as 0.
    mem_info_t info = {0, 0, 0, 0};
    getMemInfo(&info);
    zmtHostMem.totalPhysMB = info.totalPhyMemMB;
    zmtHostMem.freePhysMB = info.freePhyMemMB;
    zmtHostMem.totalPagingMB = info.totalVirtMemMB;
    zmtHostMem.freePagingMB = info.freeVirtMemMB;
    debugMsg("zmtHostMem: total Phys Mem in MB [%d]\n", zmtHostMem.totalPhysMB);
    debugMsg("zmtHostMem: Free Phys Mem in MB  [%d]\n", zmtHostMem.freePhysMB);
    debugMsg("zmtHostMem: total Virtual Mem in MB [%d]\n", zmtHostMem.totalPagingMB);
    debugMsg("zmtHostMem: Free Virtual Mem in MB  [%d]\n", zmtHostMem.freePagingMB);
}

// Answers from the values last stored in zmtHostMem and does no refresh itself, so a request never
// waits for a kernel read.
int handle_zmtHostOsMem(netsnmp_mib_handler*, netsnmp_handler_registration*,
                        netsnmp_agent_request_info* reqinfo, netsnmp_request_info* requests) {
    DEBUGMSGTL(("zmtHostOsMem", " handle_zmtHostOSMem - request [0x%x] \n",
                static_cast<unsigned>(reqinfo->mode)));
    // The scalar group helper turns GETNEXT into GET before this handler runs, and the
    // registration is read-only, so GET is the one mode to serve.
    if (reqinfo->mode != MODE_GET) {
        snmp_log(LOG_ERR, "unknown mode (%d) in handle_memory\n", reqinfo->mode);
        return SNMP_ERR_GENERR;
    }
    for (netsnmp_request_info* r = requests; r != nullptr; r = r->next) {
        const netsnmp_variable_list* var = r->requestvb;
        // A scalar's name ends in its object number and a 0, so the number is the second arc from
        // the end: a name ending 13.2.0 gives 2, FREE_PHYS. A name too short for that gives 0 and
        // falls to the default case.
        oid object = var->name_length >= 2 ? var->name[var->name_length - 2] : 0;
        switch (object) {
            case TOTAL_PHYS:
                DEBUGMSGTL(("zmtHostOsMem", "TotalPhysMem %d\n", zmtHostMem.totalPhysMB));
                answer(r, zmtHostMem.totalPhysMB);
                break;
            case FREE_PHYS:
                DEBUGMSGTL(("zmtHostOsMem", "FreePhysMem %d\n", zmtHostMem.freePhysMB));
                answer(r, zmtHostMem.freePhysMB);
                break;
            case TOTAL_PAGING:
                DEBUGMSGTL(("zmtHostOsMem", "TotalPagingMem %d\n", zmtHostMem.totalPagingMB));
                answer(r, zmtHostMem.totalPagingMB);
                break;
            case FREE_PAGING:
                DEBUGMSGTL(("zmtHostOsMem", "FreePagingMem %d\n", zmtHostMem.freePagingMB));
                answer(r, zmtHostMem.freePagingMB);
                break;
            default:
                snmp_log(LOG_ERR, "unknown object (%lu) in handle_memory\n",
                         static_cast<unsigned long>(object));
                // The error is set on this request alone; the others in the list are still
                // answered, and the handler returns success.
                netsnmp_set_request_error(reqinfo, r, SNMP_NOSUCHOBJECT);
                break;
        }
    }
    return SNMP_ERR_NOERROR;
}
