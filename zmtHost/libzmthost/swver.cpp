#include "zmtHost/libzmthost/swver.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/utils.h"
#include "platform/command.h"
#include "toolkit/support.h"

namespace {

// The maker's vendor text and the name markers of the classification.
constexpr const char* kMaker = "Vantrel";
constexpr const char* kAgentMarkers[] = {"orud", "vlx"};
constexpr const char* kDriverMarkers[] = {"zarn", "dwp"};
constexpr const char* kOtherVendorMarkers[] = {"plugin", "libelxima"};

constexpr const char* kOptDir = "/opt";
constexpr const char* kModuleDir = "/usr/lib/vmware/vmkmod";
constexpr const char* kLib64Dir = "/usr/lib64/vmware";

template <size_t N>
bool hasMarker(const char* name, const char* const (&markers)[N]) {
    // Markers match anywhere in the name and with case respected, so "xdwp1" contains the marker
    // "dwp".
    return std::any_of(std::begin(markers), std::end(markers),
                       [name](const char* m) { return std::strstr(name, m) != nullptr; });
}

bool isMaker(const sw_table& rec) {
    return std::strcmp(rec.vendor, kMaker) == 0;
}

// Like strtok with one delimiter: skips leading delimiters, takes the text up to the next one
// and moves past it. Empty when nothing is left.
std::string_view token(std::string_view& rest, char delim) {
    size_t start = rest.find_first_not_of(delim);
    // Only delimiters or nothing left: rest is emptied too, so each later call also returns an
    // empty piece.
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(start);
    size_t end = rest.find(delim);
    std::string_view tok = rest.substr(0, end);
    // Steps over the one delimiter that ended the piece. Without a delimiter the piece was the
    // last one, and substr(end + 1) must not be reached with npos.
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    return tok;
}

// The leading decimal digits of the first `width` characters; 0 when there are none.
int leadingNumber(std::string_view piece, size_t width) {
    int v = 0;
    // The width bounds the value as well as the text: four digits give at most 9999, so v cannot
    // overflow.
    for (char c : piece.substr(0, width)) {
        if (c < '0' || c > '9') break;
        v = v * 10 + (c - '0');
    }
    return v;
}

template <size_t N, size_t M>
void copyText(char (&dst)[N], const char (&src)[M]) {
    oru_copy(dst, oru_view(src));
}

// Holds the inventory lock while the inventory is reloaded and read.
class InventoryLock {
  public:
    // The lock can fail, so callers must test locked() before touching the inventory; the
    // destructor unlocks only what was really taken.
    InventoryLock() : locked_(lock_swtbl_mutex() == 0) {}
    ~InventoryLock() {
        if (locked_) unlock_swtbl_mutex();
    }
    // A copy would unlock the mutex a second time when it is destroyed.
    InventoryLock(const InventoryLock&) = delete;
    InventoryLock& operator=(const InventoryLock&) = delete;
    bool locked() const { return locked_; }

  private:
    bool locked_;
};

}  // namespace

void swver_release_date(const char* text, u_char out[8]) {
    // Null is treated as empty text: all pieces are then empty and the eight octets become 0.
    std::string_view rest = text != nullptr ? text : "";
    // The pieces must be taken in this order, as each call moves rest forward.
    // "2020-04-01T12:34:56.789" splits into 2020, 04, 01, 12, 34 and the remainder "56.789".
    std::string_view year = token(rest, '-');
    std::string_view month = token(rest, '-');
    std::string_view day = token(rest, 'T');
    std::string_view hour = token(rest, ':');
    std::string_view minute = token(rest, ':');
    std::string_view second = rest;
    int y = leadingNumber(year, 4);
    // The year takes two octets, high one first: 2020 is 0x07E4, stored as 7 and 228.
    out[0] = static_cast<u_char>((y >> 8) & 0xFF);
    out[1] = static_cast<u_char>(y & 0xFF);
    out[2] = static_cast<u_char>(leadingNumber(month, 2));
    out[3] = static_cast<u_char>(leadingNumber(day, 2));
    out[4] = static_cast<u_char>(leadingNumber(hour, 2));
    out[5] = static_cast<u_char>(leadingNumber(minute, 2));
    // The width of 2 cuts the fraction off, so "56.789" gives 56.
    out[6] = static_cast<u_char>(leadingNumber(second, 2));
    out[7] = 0;
}

swverClass swver_classify(const sw_table& rec) {
    if (isMaker(rec)) {
        // Agent markers are tested before driver markers, so a maker's component whose name
        // contains both "vlx" and "zarn" counts as an agent.
        if (hasMarker(rec.name, kAgentMarkers)) return {2, SWVER_AGENT, kOptDir};
        if (hasMarker(rec.name, kDriverMarkers)) return {2, SWVER_DRIVER, kModuleDir};
        return {2, SWVER_OTHER, kOptDir};
    }
    if (hasMarker(rec.name, kOtherVendorMarkers)) return {3, SWVER_OTHER, kLib64Dir};
    // For other vendors driver is the default, and only the markers above lead away from it; for
    // the maker the default is SWVER_OTHER.
    return {3, SWVER_DRIVER, kModuleDir};
}

int hrSWInst_type(const sw_table& rec) {
    // This rule is separate from swver_classify(). Another vendor's "plugin" is SWVER_OTHER there
    // but type 3 here, and a maker's name with both agent and driver markers is an agent there but
    // type 3 here.
    if (!isMaker(rec)) return 3;
    return hasMarker(rec.name, kDriverMarkers) ? 3 : 4;
}

std::string_view swver_module_name(std::string_view line) {
    return oru_next_word(line);
}

// ----- zmtHoSwVer -----

swverEntry* swver_entry_new(long number, const sw_table& rec) {
    auto* e = mib_entry_new<swverEntry>({static_cast<oid>(number)});
    if (e == nullptr) return nullptr;
    copyText(e->name, rec.name);
    copyText(e->version, rec.version);
    copyText(e->summary, rec.summary);
    swver_release_date(rec.releasedate, e->releaseDate);
    swverClass c = swver_classify(rec);
    e->status = c.status;
    e->kind = c.kind;
    // The location is copied into the row, so the row does not depend on the classification
    // result.
    oru_copy(e->location, oru_view(c.location));
    return e;
}

void swver_mark_module(swverEntry* const* rows, size_t count, std::string_view module) {
    // A blank line of the listing yields an empty module name, which would otherwise match rows
    // without a name.
    if (module.empty()) return;
    for (size_t i = 0; i < count; ++i) {
        // The whole name must be equal, unlike the substring markers. The loop goes on after a hit
        // because several rows may share a name; the location chosen by swver_classify() is left
        // alone.
        if (module == rows[i]->name) {
            rows[i]->status = 2;
            rows[i]->kind = SWVER_DRIVER;
        }
    }
}

netsnmp_container* netsnmp_swver_table_container() {
    static netsnmp_container* container = nullptr;
    if (container == nullptr) {
        container = netsnmp_container_find("swver_table:binary_array");
        if (container != nullptr) container->container_name = strdup("swver_table container");
        DEBUGMSGTL(("swver_table:container", "container %p\n", static_cast<void*>(container)));
    }
    return container;
}

int netsnmp_swver_table_container_load(netsnmp_container* container) {
    std::vector<swverEntry*> rows;
    bool noMemory = false;
    {
        InventoryLock lock;
        if (!lock.locked()) {
            debugMsg("zmtHoSwVerTbl: lock_swtbl_mutex() returned ERROR.\n");
            return -1;
        }
        int count = 0;
        const sw_table* table = get_software_installed_table(&count);
        debugMsg("zmtHoSwVerTbl: Get SW Installed Table successful! swcount is [%d]\n", count);
        for (int i = 0; table != nullptr && i < count; ++i) {
            const sw_table& rec = table[i];
            swverEntry* e = swver_entry_new(static_cast<long>(rows.size()) + 1, rec);
            if (e == nullptr) {
                noMemory = true;
                break;
            }
            debugMsg("zmtHoSwVerTbl: Name[%s], length[%d] \n", e->name,
                     static_cast<int>(std::strlen(e->name)));
            debugMsg("zmtHoSwVerTbl: version is [%s]\n", e->version);
            debugMsg("zmtHoSwVerTbl: releaseDate is [%s]\n", rec.releasedate);
            if (CONTAINER_INSERT(container, e) != 0) {
                std::free(e);
                continue;
            }
            rows.push_back(e);
        }
        free_software_installed_table();  // the rows have what they serve
    }

    HostCmd modules = HostCmd::shell("localcli system module list");
    if (!modules.ok()) {
        DEBUGMSGTL(("swver", "swver: swver_table_container_load: Unable to popen \n"));
    } else {
        char line[1024];
        while (modules.readLine(line, sizeof line)) {
            swver_mark_module(rows.data(), rows.size(), swver_module_name(line));
        }
        modules.close();
    }
    debugMsg("zmtHoSwVerTbl: loaded %d zmtHoSwVerTbl entries for ESXi \n",
             static_cast<int>(CONTAINER_SIZE(container)));
    return noMemory ? -1 : 0;
}

void netsnmp_swver_table_container_free_items(netsnmp_container* container) {
    if (container == nullptr) {
        snmp_log(LOG_ERR, "invalid container for netsnmp_swver_table_container_free_items\n");
        return;
    }
    mib_table_clear(container);
}

// ----- hrSWInstalledTable -----

hrSWInstalledEntry* hrSWInstalled_entry_new(long number, const sw_table& rec) {
    auto* e = mib_entry_new<hrSWInstalledEntry>({static_cast<oid>(number)});
    if (e == nullptr) return nullptr;
    e->nameLen =
        oru_copy(e->name, swver_module_name(oru_view(rec.name)).substr(0, kHrSWInstalledNameMax));
    e->installedIdLen = 2;
    e->type = hrSWInst_type(rec);
    swver_release_date(rec.releasedate, e->date);
    return e;
}

int netsnmp_arch_swinst_container_load(netsnmp_container* container) {
    InventoryLock lock;
    if (!lock.locked()) {
        DEBUGMSGTL(("hrSWInst", "hrSWInst: lock_swtbl_mutex() returned ERROR.\n"));
        return -1;
    }
    int count = 0;
    const sw_table* table = get_software_installed_table(&count);
    long number = 0;
    int result = 0;
    for (int i = 0; table != nullptr && i < count; ++i) {
        hrSWInstalledEntry* e = hrSWInstalled_entry_new(number + 1, table[i]);
        if (e == nullptr) {
            result = -1;
            break;
        }
        ++number;
        if (CONTAINER_INSERT(container, e) != 0) std::free(e);
    }
    free_software_installed_table();  // the rows have what they serve
    DEBUGMSGTL(("hrSWInst", "hrSWInst: loaded %d hrSWInstalled entries for ESXi \n",
                static_cast<int>(CONTAINER_SIZE(container))));
    return result;
}
