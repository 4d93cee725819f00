#include "zmtFca/data_access/hba_access.h"

#include <dlfcn.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "toolkit/support.h"
#include "common/utils.h"
#include "platform/host_root.h"

namespace {

// Links a merged adapter name to its library by index into g_libs, so entries must not outlive the
// library table.
struct AdapterEntry {
    char name[HBA_ADAPTER_NAME_LEN];
    int library;
};

HbaLibraryEntry g_libs[HBA_MAX_LIBRARIES];
int g_libCount = 0;
std::vector<AdapterEntry> g_adapters;

// Used to cut a configured path at its first foreign character, which also drops a trailing
// carriage return.
bool pathChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' ||
           c == '/';
}

// The library of a handle, or the error status.
HBA_STATUS resolve(HBA_HANDLE handle, HbaLibraryEntry** lib) {
    // 0x1FFFFF leaves five bits of library index above the 16 vendor bits, that is 0 to 31,
    // matching HBA_MAX_LIBRARIES. For example, 0x20005 gives library 2.
    if (handle > 0x1FFFFF) return HBA_STATUS_ERROR_INVALID_HANDLE;
    int index = static_cast<int>(handle >> 16);
    if (index >= g_libCount) return HBA_STATUS_ERROR_INVALID_HANDLE;
    if (g_libs[index].status != HBA_LIB_LOADED) return HBA_STATUS_ERROR;
    *lib = &g_libs[index];
    return HBA_STATUS_OK;
}

// Leaves the entry in one of three states. An early return keeps HBA_LIB_NOT_LOADED, a library
// that opened but failed a later step becomes HBA_LIB_UNUSABLE, and only a complete start gives
// HBA_LIB_LOADED. An unusable library keeps its load handle until HBA_FreeLibrary closes it.
void loadOne(HbaLibraryEntry& e) {
    e.vendorHandle = 0;
    // Only an absolute path: a bare name would have the loader search its own directories.
    if (e.path[0] != '/') {
        oru_syslog("fcahc: HBA library %s: not an absolute path\n", e.path);
        return;
    }
    std::string file = hostPath(e.path);
    if (!oru_trusted_file(file.c_str(), "fcahc")) return;
    e.handle = dlopen(file.c_str(), RTLD_LAZY);
    if (e.handle == nullptr) {
        oru_syslog("fcahc: unable to load HBA library %s: %s\n", e.path, dlerror());
        return;
    }
    auto reg = reinterpret_cast<HBARegisterLibraryFunc>(dlsym(e.handle, "HBA_RegisterLibrary"));
    if (reg == nullptr || reg(&e.entries) != HBA_STATUS_OK) {
        e.status = HBA_LIB_UNUSABLE;
        return;
    }
    // The table is filled by now, but its entries may still be null, so each is tested before it
    // is called. A version of 0 counts as unusable.
    if (e.entries.GetVersionHandler != nullptr && e.entries.GetVersionHandler() != 0) {
        bool loaded = e.entries.LoadLibraryHandler != nullptr &&
                      e.entries.LoadLibraryHandler() == HBA_STATUS_OK;
        e.status = loaded ? HBA_LIB_LOADED : HBA_LIB_UNUSABLE;
    } else {
        e.status = HBA_LIB_UNUSABLE;
    }
}

}  // namespace

bool hba_conf_parse_line(std::string_view line, char* name, size_t nameSize, char* path,
                         size_t pathSize) {
    size_t nl = line.find('\n');
    if (nl != std::string_view::npos) line = line.substr(0, nl);
    if (line.empty() || line[0] == '#') return false;
    // A tab anywhere in the line wins over a space, so a name may contain spaces when a tab ends
    // it. With only spaces, "libA  /opt/a.so # x" gives name "libA" and path "/opt/a.so".
    size_t sep = line.find('\t');
    if (sep == std::string_view::npos) sep = line.find(' ');
    if (sep == std::string_view::npos) return false;
    std::string_view n = line.substr(0, sep);
    std::string_view p = line.substr(sep + 1);
    while (!p.empty() && (p.front() == ' ' || p.front() == '\t')) p.remove_prefix(1);
    size_t end = 0;
    while (end < p.size() && pathChar(p[end])) ++end;
    p = p.substr(0, end);
    if (n.empty() || p.empty()) return false;
    oru_copy(name, nameSize, n);
    oru_copy(path, pathSize, p);
    return true;
}

HBA_STATUS HBA_LoadLibrary() {
    std::string file = hostPath(HBA_CONF_FILE);
    if (!oru_trusted_file(file.c_str(), "fcahc")) return HBA_STATUS_ERROR;
    FILE* f = std::fopen(file.c_str(), "re");
    if (f == nullptr) return HBA_STATUS_ERROR;
    char line[512];
    while (oru_read_line(f, line, sizeof line)) {
        if (g_libCount >= HBA_MAX_LIBRARIES) {
            oru_syslog("fcahc: more than %d HBA libraries in %s: the rest are ignored\n",
                       HBA_MAX_LIBRARIES, HBA_CONF_FILE);
            break;
        }
        HbaLibraryEntry& e = g_libs[g_libCount];
        // Clears the slot first, because a line that names no library leaves g_libCount alone and
        // the next line uses the same slot.
        e = HbaLibraryEntry{};
        if (!hba_conf_parse_line(line, e.name, sizeof e.name, e.path, sizeof e.path)) continue;
        // Counted before loading, so a library that fails still occupies its slot and the indexes
        // of the others stay fixed.
        ++g_libCount;
        loadOne(e);
    }
    std::fclose(f);
    return HBA_STATUS_OK;
}

HBA_STATUS HBA_FreeLibrary() {
    HBA_STATUS result = HBA_STATUS_OK;
    for (int i = 0; i < g_libCount; ++i) {
        HbaLibraryEntry& e = g_libs[i];
        if (e.status != HBA_LIB_LOADED) continue;
        // The vendor's own clean-up has to run before dlclose unmaps its code. The returned status
        // is that of the last library whose handler was called.
        if (e.entries.FreeLibraryHandler != nullptr) result = e.entries.FreeLibraryHandler();
        if (e.handle != nullptr) dlclose(e.handle);
        e.handle = nullptr;
        e.status = HBA_LIB_UNUSABLE;
    }
    // Closes libraries that opened but never became usable. Those closed above have a null handle
    // by now, so none is closed twice.
    for (int i = 0; i < g_libCount; ++i) {
        if (g_libs[i].handle != nullptr) dlclose(g_libs[i].handle);
        g_libs[i] = HbaLibraryEntry{};
    }
    g_libCount = 0;
    g_adapters.clear();
    return result;
}

// Rebuilds the list on each call. Indexes run on across libraries: if the first gives two
// adapters, the second library's first adapter is index 2. An adapter whose name can't be read is
// left out, so a list index may differ from the vendor's.
HBA_UINT32 HBA_GetNumberOfAdapters() {
    g_adapters.clear();
    for (int i = 0; i < g_libCount; ++i) {
        HbaLibraryEntry& e = g_libs[i];
        if (e.status != HBA_LIB_LOADED || e.entries.GetNumberOfAdaptersHandler == nullptr ||
            e.entries.GetAdapterNameHandler == nullptr) {
            continue;
        }
        HBA_UINT32 n = e.entries.GetNumberOfAdaptersHandler();
        for (HBA_UINT32 a = 0; a < n; ++a) {
            if (g_adapters.size() >= HBA_MAX_ADAPTERS) {
                oru_syslog("fcahc: more than %d FC adapters: the rest are ignored\n",
                           HBA_MAX_ADAPTERS);
                return static_cast<HBA_UINT32>(g_adapters.size());
            }
            AdapterEntry ad{};
            // The extra zeroed byte ends the text even when a library fills all 256 bytes.
            char name[HBA_ADAPTER_NAME_LEN + 1] = {};
            if (e.entries.GetAdapterNameHandler(a, name) != HBA_STATUS_OK) continue;
            oru_copy(ad.name, oru_view(name));
            ad.library = i;
            g_adapters.push_back(ad);
        }
    }
    return static_cast<HBA_UINT32>(g_adapters.size());
}

HBA_STATUS HBA_GetAdapterName(HBA_UINT32 index, char* name) {
    if (index >= g_adapters.size()) return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    oru_copy(name, HBA_ADAPTER_NAME_LEN, oru_view(g_adapters[index].name));
    return HBA_STATUS_OK;
}

HBA_HANDLE HBA_OpenAdapter(const char* name) {
    if (name == nullptr) return 0;
    for (const AdapterEntry& ad : g_adapters) {
        if (std::strcmp(ad.name, name) != 0) continue;
        HbaLibraryEntry& e = g_libs[ad.library];
        if (e.status != HBA_LIB_LOADED || e.entries.OpenAdapterHandler == nullptr) return 0;
        // The vendor entry takes a non-const name, so it gets a copy and can't alter the list.
        char copy[HBA_ADAPTER_NAME_LEN];
        oru_copy(copy, oru_view(ad.name));
        HBA_HANDLE vendor = e.entries.OpenAdapterHandler(copy);
        if (vendor == 0) return 0;
        // Later calls pass this full value, not the 16 bits kept in the handle. Each library
        // stores one, so finish with an adapter before opening another from the same library.
        e.vendorHandle = vendor;
        return (static_cast<HBA_HANDLE>(ad.library) << 16) | (vendor & 0xFFFF);
    }
    return 0;
}

void HBA_CloseAdapter(HBA_HANDLE handle) {
    HbaLibraryEntry* lib = nullptr;
    if (resolve(handle, &lib) != HBA_STATUS_OK) return;
    if (lib->entries.CloseAdapterHandler != nullptr) {
        lib->entries.CloseAdapterHandler(lib->vendorHandle);
    }
}

HBA_STATUS HBA_GetAdapterAttributes(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES* out) {
    HbaLibraryEntry* lib = nullptr;
    HBA_STATUS s = resolve(handle, &lib);
    if (s != HBA_STATUS_OK) return s;
    // Without this entry the result is 0 and out stays untouched, so callers should clear it
    // beforehand.
    if (lib->entries.GetAdapterAttributesHandler == nullptr) return HBA_STATUS_OK;
    return lib->entries.GetAdapterAttributesHandler(lib->vendorHandle, out);
}

HBA_STATUS HBA_GetAdapterPortAttributes(HBA_HANDLE handle, HBA_UINT32 port,
                                        HBA_PORTATTRIBUTES* out) {
    HbaLibraryEntry* lib = nullptr;
    HBA_STATUS s = resolve(handle, &lib);
    if (s != HBA_STATUS_OK) return s;
    if (lib->entries.GetAdapterPortAttributesHandler == nullptr) return HBA_STATUS_OK;
    return lib->entries.GetAdapterPortAttributesHandler(lib->vendorHandle, port, out);
}

HBA_STATUS HBA_GetPortStatistics(HBA_HANDLE handle, HBA_UINT32 port, HBA_PORTSTATISTICS* out) {
    HbaLibraryEntry* lib = nullptr;
    HBA_STATUS s = resolve(handle, &lib);
    if (s != HBA_STATUS_OK) return s;
    if (lib->entries.GetPortStatisticsHandler == nullptr) return HBA_STATUS_OK;
    return lib->entries.GetPortStatisticsHandler(lib->vendorHandle, port, out);
}

// Each output pointer may be null to skip that value. The vendor handle is the one stored by the
// library's latest open, so open the adapter first.
HBA_STATUS HBA_GetLibraryPath(HBA_UINT32 adapterIndex, char* path, void** libHandle,
                              HBA_HANDLE* vendorHandle) {
    if (adapterIndex >= g_adapters.size()) return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    const HbaLibraryEntry& e = g_libs[g_adapters[adapterIndex].library];
    if (path != nullptr) oru_copy(path, HBA_LIB_PATH_LEN, oru_view(e.path));
    if (libHandle != nullptr) *libHandle = e.handle;
    if (vendorHandle != nullptr) *vendorHandle = e.vendorHandle;
    return HBA_STATUS_OK;
}

const HbaLibraryEntry* hba_library(int index) {
    return index >= 0 && index < g_libCount ? &g_libs[index] : nullptr;
}

int hba_library_count() {
    return g_libCount;
}
