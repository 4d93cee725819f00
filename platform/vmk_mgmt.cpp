/*
 * Opens management sessions and routes their callbacks to the simulated NVMe driver. The signature
 * name fixes the kind of session at init: the driver's own name gives a list session with an empty
 * adapter, and another name must resolve to an adapter. Later calls rely on that choice, so a
 * session serves either the adapter list or pass-through, not both. The caller owns the handle
 * until vmk_MgmtUserDestroy.
 */
#include "platform/vmk_mgmt.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/host_root.h"
#include "platform/nvme_mgmt_sim.h"

struct OruMgmtSession {
    std::string adapter;  // empty: the driver's adapter-list session
    uint32_t callbackMask = 0;
};

int vmk_MgmtUserInit(const OruMgmtSignature* signature, uint64_t, OruMgmtHandle* handle) {
    if (handle == nullptr) return EINVAL;
    *handle = nullptr;
    if (signature == nullptr || signature->revision != VMK_MGMT_REVISION) return EINVAL;
    if (!hostSimulated()) return ENOSYS;
    // The length is bounded because the name may fill its array without a terminating zero.
    std::string name(signature->name, strnlen(signature->name, sizeof signature->name));
    if (std::strncmp(signature->vendor, NVME_MGMT_VENDOR, sizeof signature->vendor) != 0) {
        return ENOENT;
    }
    auto* s = new OruMgmtSession;
    if (name != NVME_MGMT_SIGNATURE) {
        if (!nvme_sim_adapter_of(name, &s->adapter)) {
            delete s;
            return ENOENT;
        }
    }
    for (uint32_t i = 0; i < signature->callbackCount && signature->callbacks != nullptr; ++i) {
        uint64_t id = signature->callbacks[i].id;
        // Ids from 32 up do not fit the mask and are dropped here; invoking one later gives
        // EINVAL. Id 3 sets the bit of value 8.
        if (id < 32) s->callbackMask |= 1u << id;
    }
    *handle = s;
    return 0;
}

int vmk_MgmtUserCallbackInvokeInt(OruMgmtHandle handle, uint64_t instanceId, uint64_t callbackId,
                                  void* param1, void* param2) {
    // param1 is required for pass-through too, though only param2, the block, is used there.
    if (handle == nullptr || param1 == nullptr || param2 == nullptr) return EINVAL;
    if (callbackId >= 32 || (handle->callbackMask & (1u << callbackId)) == 0) return EINVAL;
    if (callbackId == NVME_CB_ADAPTER_LIST && handle->adapter.empty() && instanceId == 0) {
        return nvme_sim_adapter_list(static_cast<uint8_t*>(param1), static_cast<uint8_t*>(param2));
    }
    if (callbackId == NVME_CB_PASSTHRU && !handle->adapter.empty()) {
        return nvme_sim_passthru(handle->adapter, static_cast<uint8_t*>(param2));
    }
    return EINVAL;
}

void vmk_MgmtUserDestroy(OruMgmtHandle handle) {
    delete handle;
}
