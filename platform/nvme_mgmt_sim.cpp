#include "platform/nvme_mgmt_sim.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "toolkit/support.h"
#include "platform/host_state.h"
#include "platform/vmk_mgmt.h"

namespace {

constexpr const char kGroup[] = "nvme";
constexpr uint32_t kDriverFailed = 0x0B;  // driver status of a command the device refused

std::string value(const std::string& adapter, const char* key) {
    char buf[256];
    if (host_state_get(kGroup, adapter.c_str(), key, buf, sizeof buf) != 0) return {};
    return buf;
}

uint64_t number(const std::string& adapter, const char* key) {
    return oru_leading<uint64_t>(value(adapter, key));
}

bool fails(const std::string& adapter, std::string_view command) {
    // Commas around both the list and the name make the match exact: log is found in
    // ",log,features," but not inside a longer name. Blanks are not trimmed.
    std::string list = "," + value(adapter, "fail") + ",";
    return list.find("," + std::string(command) + ",") != std::string::npos;
}

// A space-padded identify text field.
void putText(uint8_t* data, size_t size, const std::string& text) {
    std::memset(data, ' ', size);
    // Longer text is cut at the field width, and no terminating zero is written.
    std::memcpy(data, text.data(), std::min(size, text.size()));
}

}  // namespace

bool nvme_sim_adapter_of(const std::string& signature, std::string* adapter) {
    std::vector<std::string> items;
    host_state_items(kGroup, items);
    for (const std::string& item : items) {
        // An adapter whose open fails is passed over as if absent, and the search goes on with
        // later items.
        if (value(item, "signature") == signature && !fails(item, "open")) {
            *adapter = item;
            return true;
        }
    }
    return false;
}

int nvme_sim_adapter_list(uint8_t* count, uint8_t* entries) {
    std::vector<std::string> items;
    host_state_items(kGroup, items);
    uint32_t n = 0;
    for (const std::string& item : items) {
        // The caller's buffer must have room for NVME_MAX_ADAPTERS entries; further adapters are
        // left out, and the count matches what was written.
        if (n == NVME_MAX_ADAPTERS) break;
        uint8_t* e = entries + n * NVME_ADAPTER_ENTRY_SIZE;
        std::memset(e, 0, NVME_ADAPTER_ENTRY_SIZE);
        oru_copy(reinterpret_cast<char*>(e), 32, item);
        oru_copy(reinterpret_cast<char*>(e + 32), 32, value(item, "signature"));
        le64_put(e + 64, number(item, "state"));
        ++n;
    }
    le32_put(count, n);
    return 0;
}

int nvme_sim_passthru(const std::string& adapter, uint8_t* block) {
    std::vector<std::string> items;
    host_state_items(kGroup, items);
    // A session keeps the adapter name it resolved when it was opened, and the item can vanish
    // afterwards.
    if (std::find(items.begin(), items.end(), adapter) == items.end()) return ENODEV;

    uint8_t opcode = block[NVME_PT_OPCODE];
    uint32_t nsid = le32_get(block + NVME_PT_NSID);
    uint32_t cdw10 = le32_get(block + NVME_PT_CDW10);
    uint32_t length = le32_get(block + NVME_PT_LENGTH);
    // The block holds the buffer address as a 64-bit integer. The length is the caller's word for
    // its size, and each branch that writes data first requires the minimum it needs.
    auto* data =
        reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(le64_get(block + NVME_PT_BUFFER)));
    uint32_t status = 0;
    uint32_t result = 0;

    if (opcode == NVME_ADMIN_IDENTIFY && cdw10 == 1 && length >= 4096 && data != nullptr) {
        if (fails(adapter, "identify-controller")) {
            status = kDriverFailed;
        } else {
            std::memset(data, 0, length);
            putText(data + 4, 20, value(adapter, "serial"));
            putText(data + 24, 40, value(adapter, "model"));
            putText(data + 64, 8, value(adapter, "firmware"));
        }
    } else if (opcode == NVME_ADMIN_IDENTIFY && cdw10 == 0 && nsid == 1 && length >= 4096 &&
               data != nullptr) {
        if (fails(adapter, "identify-namespace")) {
            status = kDriverFailed;
        } else {
            std::memset(data, 0, length);
            le64_put(data, number(adapter, "blocks"));
        }
    } else if (opcode == NVME_ADMIN_GET_LOG_PAGE && (cdw10 & 0xFF) == 2 && length >= 512 &&
               data != nullptr) {
        if (fails(adapter, "log")) {
            status = kDriverFailed;
        } else {
            std::memset(data, 0, length);
            data[0] = static_cast<uint8_t>(number(adapter, "critical_warning"));
            le16_put(data + 1, static_cast<uint16_t>(number(adapter, "temperature")));
            // The field is one byte wide, so larger values stop at 255 instead of wrapping: 300
            // gives 255, not 44.
            data[5] =
                static_cast<uint8_t>(std::min<uint64_t>(number(adapter, "percentage_used"), 255));
            le64_put(data + 128, number(adapter, "power_on_hours"));
        }
    } else if (opcode == NVME_ADMIN_GET_FEATURES && (cdw10 & 0xFF) == 4) {
        if (fails(adapter, "features")) {
            status = kDriverFailed;
        } else {
            // The threshold travels in the block's result word, so this command needs no data
            // buffer.
            result = static_cast<uint32_t>(number(adapter, "threshold"));
        }
    } else {
        status = kDriverFailed;  // a command this driver does not carry out
    }
    le32_put(block + NVME_PT_RESULT, result);
    le16_put(block + NVME_PT_STATUS, static_cast<uint16_t>(status == 0 ? 0 : 0x0002));
    le32_put(block + NVME_PT_DRIVER_STATUS, status);
    return 0;
}
