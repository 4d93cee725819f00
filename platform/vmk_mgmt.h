// The VMkernel management interface through which user programs call into host drivers
// (libvmkmgmt on the host): a handle is opened with the driver's management signature, and the
// driver's callbacks are invoked on it by number. Ours has one backend, the simulated host: it
// answers for the NVMe driver ("nvmeMgmt" and the per-adapter signatures) from the host state
// group "nvme" (one item per adapter, see nvme_mgmt_sim.cpp). On the real host every call fails.
#pragma once

#include <cstddef>
#include <cstdint>

#define VMK_MGMT_NAME_LEN 32
#define VMK_MGMT_REVISION 0x01000000u

// One callback a signature describes: its number and the sizes of its parameters.
struct OruMgmtCallback {
    uint64_t id;
    int paramCount;
    size_t paramSize[2];
};

struct OruMgmtSignature {
    uint32_t revision;
    char name[VMK_MGMT_NAME_LEN];
    char vendor[VMK_MGMT_NAME_LEN];
    uint32_t callbackCount;
    const OruMgmtCallback* callbacks;
};

struct OruMgmtSession;
using OruMgmtHandle = OruMgmtSession*;

// Opens a handle for the driver that registered the signature: 0, or a non-zero status (no
// such driver, a signature that does not match it).
int vmk_MgmtUserInit(const OruMgmtSignature* signature, uint64_t cookie, OruMgmtHandle* handle);

// Invokes a callback the signature describes with its two parameters: 0, or a non-zero status.
int vmk_MgmtUserCallbackInvokeInt(OruMgmtHandle handle, uint64_t instanceId, uint64_t callbackId,
                                  void* param1, void* param2);

// Closes a handle (null is harmless).
void vmk_MgmtUserDestroy(OruMgmtHandle handle);

// ----- the NVMe driver's management interface -----

#define NVME_MGMT_SIGNATURE "nvmeMgmt"
#define NVME_MGMT_VENDOR "VMware"
#define NVME_CB_ADAPTER_LIST 16
#define NVME_CB_PASSTHRU 17
#define NVME_MAX_ADAPTERS 64
#define NVME_ADAPTER_ENTRY_SIZE 80
#define NVME_ADAPTER_LIST_SIZE (8 + NVME_MAX_ADAPTERS * NVME_ADAPTER_ENTRY_SIZE)
#define NVME_PASSTHRU_BLOCK_SIZE 120
#define NVME_ADAPTER_READY 1

// Adapter list of callback 16 (parameters: the u32 count at byte 0 and the entries from
// byte 8 of one NVME_ADAPTER_LIST_SIZE buffer): per entry the adapter name (text at 0), the
// signature name (32 bytes at 32) and the u64 state at 64.
// Pass-through block of callback 17 (parameters: a u32 holding 0, the 120-byte block), byte
// offsets:
#define NVME_PT_OPCODE 0
#define NVME_PT_NSID 4
#define NVME_PT_CDW10 40
#define NVME_PT_RESULT 64    // completion dword 0
#define NVME_PT_STATUS 78    // completion status, u16
#define NVME_PT_IDENTIFY 80  // FFh for Identify
#define NVME_PT_READ 81      // 1: data from the device
#define NVME_PT_DRIVER_STATUS 84
#define NVME_PT_LENGTH 88
#define NVME_PT_TIMEOUT 96  // microseconds, u64
#define NVME_PT_BUFFER 104  // data buffer address, u64

#define NVME_ADMIN_GET_LOG_PAGE 0x02
#define NVME_ADMIN_IDENTIFY 0x06
#define NVME_ADMIN_GET_FEATURES 0x0A
