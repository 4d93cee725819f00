// The Fibre Channel HBA library interface (Common HBA API, version 1): the types and the
// entry-point table a vendor library fills in its HBA_RegisterLibrary, and the vendor
// extension ZMTFC_GetAdapterAttributes2. Layouts are plain C, shared by the access layer and
// the libraries it loads.
#pragma once

#include <cstdint>

extern "C" {

typedef uint32_t HBA_UINT32;
typedef uint64_t HBA_UINT64;
typedef HBA_UINT32 HBA_STATUS;
// A vendor library may use all 32 bits for its own handles. The access layer's handles have the
// same type but a different layout, so the two must not be mixed.
typedef HBA_UINT32 HBA_HANDLE;

#define HBA_STATUS_OK 0
// The access layer itself returns this when a handle names a library that did not load, and 3 when
// the handle is out of range.
#define HBA_STATUS_ERROR 1
#define HBA_STATUS_ERROR_NOT_SUPPORTED 2
#define HBA_STATUS_ERROR_INVALID_HANDLE 3
#define HBA_STATUS_ERROR_ARG 4
#define HBA_STATUS_ERROR_ILLEGAL_WWN 5
#define HBA_STATUS_ERROR_ILLEGAL_INDEX 6

// Port states.
#define HBA_PORTSTATE_UNKNOWN 1
// Vendor libraries write these numbers into PortState, so they can't be renumbered.
#define HBA_PORTSTATE_ONLINE 2
#define HBA_PORTSTATE_OFFLINE 3
#define HBA_PORTSTATE_BYPASSED 4
#define HBA_PORTSTATE_DIAGNOSTICS 5
#define HBA_PORTSTATE_LINKDOWN 6
#define HBA_PORTSTATE_ERROR 7
#define HBA_PORTSTATE_LOOPBACK 8

// A byte array rather than a 64-bit integer, so it needs no alignment and the bytes keep their
// order on any host.
struct HBA_WWN {
    uint8_t wwn[8];
};

// Adapter attributes: 2192 bytes.
struct HBA_ADAPTERATTRIBUTES {
    char Manufacturer[64];
    char SerialNumber[64];
    char Model[256];
    char ModelDescription[256];
    HBA_WWN NodeWWN;
    char NodeSymbolicName[256];
    char HardwareVersion[256];
    char DriverVersion[256];
    char OptionROMVersion[256];
    char FirmwareVersion[256];
    HBA_UINT32 VendorSpecificID;
    HBA_UINT32 NumberOfPorts;
    char DriverName[256];
};
// The sum is 640 bytes up to ModelDescription, 8 for the WWN, 1280 for five texts, 8 for two
// integers and 256 for DriverName. The extension's PCI fields start right after it, so a change of
// size would shift them too.
static_assert(sizeof(HBA_ADAPTERATTRIBUTES) == 2192, "adapter attributes are 2192 bytes");

// The members add up to 632 bytes with no padding. No assertion checks this, so keep order and
// widths when editing.
struct HBA_PORTATTRIBUTES {
    HBA_WWN NodeWWN;
    HBA_WWN PortWWN;
    HBA_UINT32 PortFcId;
    HBA_UINT32 PortType;
    HBA_UINT32 PortState;
    HBA_UINT32 PortSupportedClassofService;
    uint8_t PortSupportedFc4Types[32];
    uint8_t PortActiveFc4Types[32];
    char PortSymbolicName[256];
    char OSDeviceName[256];
    HBA_UINT32 PortSupportedSpeed;
    HBA_UINT32 PortSpeed;
    HBA_UINT32 PortMaxFrameSize;
    HBA_WWN FabricName;
    HBA_UINT32 NumberofDiscoveredPorts;
};

// Fifteen signed 64-bit counters, 120 bytes, written by the library in this order.
struct HBA_PORTSTATISTICS {
    int64_t SecondsSinceLastReset;
    int64_t TxFrames;
    int64_t TxWords;
    int64_t RxFrames;
    int64_t RxWords;
    int64_t LIPCount;
    int64_t NOSCount;
    int64_t ErrorFrames;
    int64_t DumpedFrames;
    int64_t LinkFailureCount;
    int64_t LossOfSyncCount;
    int64_t LossOfSignalCount;
    int64_t PrimitiveSeqProtocolErrCount;
    int64_t InvalidTxWordCount;
    int64_t InvalidCRCCount;
};

// The extension's buffer: the adapter attributes, then the PCI identity.
#define ZMTFC_ATTRIBUTES2_SIZE 2200
// For example, 0x1234ABCD is device 0x1234 with vendor 0xABCD.
#define ZMTFC_OFF_SUBSYSTEM 2192  // u32: subsystem device << 16 | subsystem vendor
#define ZMTFC_OFF_BUS 2196
// Device number in the upper five bits and function in the lower three: 0x21 is device 4, function
// 1.
#define ZMTFC_OFF_DEVFN 2197
#define ZMTFC_OFF_SEGMENT 2198  // 0xFF: segment 0

typedef HBA_UINT32 (*HBAGetVersionFunc)();
typedef HBA_STATUS (*HBALoadLibraryFunc)();
typedef HBA_STATUS (*HBAFreeLibraryFunc)();
typedef HBA_UINT32 (*HBAGetNumberOfAdaptersFunc)();
// No size is passed, so the caller must supply a buffer large enough for the longest name,
// HBA_ADAPTER_NAME_LEN in the access layer.
typedef HBA_STATUS (*HBAGetAdapterNameFunc)(HBA_UINT32 index, char* name);
typedef HBA_HANDLE (*HBAOpenAdapterFunc)(char* name);
typedef void (*HBACloseAdapterFunc)(HBA_HANDLE handle);
typedef HBA_STATUS (*HBAGetAdapterAttributesFunc)(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES* out);
typedef HBA_STATUS (*HBAGetAdapterPortAttributesFunc)(HBA_HANDLE handle, HBA_UINT32 port,
                                                      HBA_PORTATTRIBUTES* out);
typedef HBA_STATUS (*HBAGetPortStatisticsFunc)(HBA_HANDLE handle, HBA_UINT32 port,
                                               HBA_PORTSTATISTICS* out);
// Entries of the version this layer does not call keep their place as untyped pointers.
typedef void (*HBAOtherFunc)();

// The entry-point table, in the version 1 order.
struct HBA_ENTRYPOINTS {
    // The library fills the table by position, so entries must not be moved, removed or inserted.
    // An entry it doesn't provide may be null.
    HBAGetVersionFunc GetVersionHandler;
    HBALoadLibraryFunc LoadLibraryHandler;
    HBAFreeLibraryFunc FreeLibraryHandler;
    HBAGetNumberOfAdaptersFunc GetNumberOfAdaptersHandler;
    HBAGetAdapterNameFunc GetAdapterNameHandler;
    HBAOpenAdapterFunc OpenAdapterHandler;
    HBACloseAdapterFunc CloseAdapterHandler;
    HBAGetAdapterAttributesFunc GetAdapterAttributesHandler;
    HBAGetAdapterPortAttributesFunc GetAdapterPortAttributesHandler;
    HBAGetPortStatisticsFunc GetPortStatisticsHandler;
    // These entries hold space even though they are not called: without them a library would write
    // past the end of the table. Calling one needs a cast to its real signature first.
    HBAOtherFunc GetDiscoveredPortAttributesHandler;
    HBAOtherFunc GetPortAttributesByWWNHandler;
    HBAOtherFunc SendCTPassThruHandler;
    HBAOtherFunc RefreshInformationHandler;
    HBAOtherFunc ResetStatisticsHandler;
    HBAOtherFunc GetFcpTargetMappingHandler;
    HBAOtherFunc GetFcpPersistentBindingHandler;
    HBAOtherFunc GetEventBufferHandler;
    HBAOtherFunc SetRNIDMgmtInfoHandler;
    HBAOtherFunc GetRNIDMgmtInfoHandler;
    HBAOtherFunc SendRNIDHandler;
    HBAOtherFunc ScsiInquiryHandler;
    HBAOtherFunc ReportLUNsHandler;
    HBAOtherFunc ReadCapacityHandler;
};

typedef HBA_STATUS (*HBARegisterLibraryFunc)(HBA_ENTRYPOINTS* entries);
// The buffer is untyped because it is larger than HBA_ADAPTERATTRIBUTES; the caller provides
// ZMTFC_ATTRIBUTES2_SIZE bytes.
typedef HBA_STATUS (*ZMTFCGetAdapterAttributes2Func)(HBA_HANDLE handle, void* buffer);

}  // extern "C"
