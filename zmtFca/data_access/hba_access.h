// The HBA access layer: loads the vendor Fibre Channel libraries named in "/opt/vize64/hba.conf"
// (up to 32) and gives one adapter list over all of them, with handles that name the library
// and its vendor handle.
#pragma once

#include <cstddef>
#include <string_view>

#include "zmtFca/data_access/hbaapi.h"

#define HBA_CONF_FILE "/opt/vize64/hba.conf"
#define HBA_MAX_LIBRARIES 32
#define HBA_MAX_ADAPTERS 256
#define HBA_LIB_NAME_LEN 64
#define HBA_LIB_PATH_LEN 256
#define HBA_ADAPTER_NAME_LEN 256

enum HbaLibStatus { HBA_LIB_NOT_LOADED = 0, HBA_LIB_LOADED = 1, HBA_LIB_UNUSABLE = 2 };

struct HbaLibraryEntry {
    char name[HBA_LIB_NAME_LEN];
    char path[HBA_LIB_PATH_LEN];
    void* handle;
    HBA_ENTRYPOINTS entries;
    int status;
    HBA_HANDLE vendorHandle;  // of the library's most recent open
};

// One configuration line: name and path, false for a line that names no library (comment,
// empty, no separator, empty name or path). The path ends at the first character that is not
// a letter, digit, '_', '-', '.' or '/'.
bool hba_conf_parse_line(std::string_view line, char* name, size_t nameSize, char* path,
                         size_t pathSize);

HBA_STATUS HBA_LoadLibrary();
HBA_STATUS HBA_FreeLibrary();
HBA_UINT32 HBA_GetNumberOfAdapters();
HBA_STATUS HBA_GetAdapterName(HBA_UINT32 index, char* name);
HBA_HANDLE HBA_OpenAdapter(const char* name);
void HBA_CloseAdapter(HBA_HANDLE handle);
HBA_STATUS HBA_GetAdapterAttributes(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES* out);
HBA_STATUS HBA_GetAdapterPortAttributes(HBA_HANDLE handle, HBA_UINT32 port,
                                        HBA_PORTATTRIBUTES* out);
HBA_STATUS HBA_GetPortStatistics(HBA_HANDLE handle, HBA_UINT32 port, HBA_PORTSTATISTICS* out);
// The adapter's library path (HBA_LIB_PATH_LEN bytes), load handle and stored vendor handle:
// 0, or 6 for an index beyond the list.
HBA_STATUS HBA_GetLibraryPath(HBA_UINT32 adapterIndex, char* path, void** libHandle,
                              HBA_HANDLE* vendorHandle);

// The libraries as loaded (tests and the PCI lookup).
const HbaLibraryEntry* hba_library(int index);
int hba_library_count();
