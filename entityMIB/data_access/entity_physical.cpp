#include "entityMIB/data_access/entity_physical.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/smbios_vmw.h"
#include "toolkit/support.h"
#include "common/utils.h"

namespace {

_SMBIOS_SYSTEM_INFORMATION g_system;
_SMBIOS_BIOS_INFORMATION g_bios;

// The first record of a type into rec; false when the table holds none.
template <class R>
bool firstRecord(int type, R* rec, const char* what, const char* var) {
    unsigned char* records = nullptr;
    int count = 0;
    getSmbiosRecordsByType(type, &records, &count);
    debugMsg("entity_vmware:  getSmBiosRecordsByType for %s returns %s 0x%p and recCount %d\n",
             what, var, static_cast<void*>(records), count);
    // A false result leaves rec untouched, so it keeps the zeros set by the init function. The
    // record array is owned here and freed in both cases; freeing null does nothing.
    bool found = records != nullptr && count > 0;
    if (found) std::memcpy(rec, records, sizeof *rec);
    std::free(records);
    return found;
}

int digit(char c) {
    return c >= '0' && c <= '9' ? c - '0' : -1;
}

}  // namespace

bool entPhysical_mfg_date(std::string_view date, u_char out[8]) {
    // Cleared first, so each early return leaves the unknown-date value and the time octets stay
    // zero on success.
    std::memset(out, 0, 8);
    // Positions of the digits in MM/DD/YYYY, stepping over the slashes at 2 and 5.
    constexpr size_t kDigits[] = {0, 1, 3, 4, 6, 7, 8, 9};
    // The length is tested first, because it makes the index reads valid.
    if (date.size() != 10 || date[2] != '/' || date[5] != '/') return false;
    int d[8];
    for (size_t i = 0; i < 8; ++i) {
        d[i] = digit(date[kDigits[i]]);
        if (d[i] < 0) return false;
    }
    int month = d[0] * 10 + d[1];
    int day = d[2] * 10 + d[3];
    int year = d[4] * 1000 + d[5] * 100 + d[6] * 10 + d[7];
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    // High octet first: the year 2021 gives 7 and 229, as 7 * 256 + 229 = 2021.
    out[0] = static_cast<u_char>(year >> 8);
    out[1] = static_cast<u_char>(year & 0xFF);
    out[2] = static_cast<u_char>(month);
    out[3] = static_cast<u_char>(day);
    return true;
}

void netsnmp_arch_entityPhysical_init() {
    debugMsg("entity_vmware: netsnmp_arch_entityPhysical_init.\n");
    std::memset(&g_system, 0, sizeof g_system);
    std::memset(&g_bios, 0, sizeof g_bios);
    // Without a system record the BIOS record is not read either, and both copies stay zeroed.
    if (!firstRecord(1, &g_system, "SYSTEM_INFORMATION", "pRecord1")) {
        debugMsg(
            "entity_vmware:  entityPhysical_container_load. etSmBiosRecordsByType for "
            "SYSTEM_INFORMATION FAILED!\n");
        return;
    }
    firstRecord(0, &g_bios, "BIOS_INFORMATION", "pRecord2");
}

void entPhysical_fill(entPhysicalEntry* e) {
    oru_copy(e->descr, std::string(oru_view(g_system.manufacturer)) + " " +
                           std::string(oru_view(g_system.productName)));
    oru_copy(e->firmwareRev, oru_view(g_bios.version));
    debugMsg("entity_vmware:  biosInfo version = %s\n", e->firmwareRev);
    oru_copy(e->serialNum, oru_view(g_system.serialNumber));
    oru_copy(e->mfgName, oru_view(g_system.manufacturer));
    oru_copy(e->modelName, oru_view(g_system.productName));
    debugMsg("entity_vmware:  biosInfo date = %s\n", g_bios.releaseDate);
    // The result can be ignored: a date that does not parse has already set mfgDate to eight zero
    // octets.
    entPhysical_mfg_date(g_bios.releaseDate, e->mfgDate);
    oru_copy(e->uris, "urn:uuid:" + std::string(oru_view(g_system.systemUUID)));
}

int entityPhysical_container_load(netsnmp_container* container) {
    debugMsg("entity_vmware: entityPhysical_container_load.  container = %p\n",
             static_cast<void*>(container));
    debugMsg("entity:  One time get of physical entity mib data...");
    auto* e = mib_entry_new<entPhysicalEntry>({1});
    if (e == nullptr) {
        debugMsg("entity_vmware:  entityPhysical_container_load.  createEntry FAILED!\n");
        return -1;
    }
    entPhysical_fill(e);
    if (CONTAINER_INSERT(container, e) != 0) {
        std::free(e);
        return -1;
    }
    debugMsg("entity_vmware: loaded %d entityPhysical entries\n", 1);
    return 0;
}
