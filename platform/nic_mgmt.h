// The host's NIC management call: properties, statistics and driver identity of one physical
// NIC. Under a host root the simulated backend answers from the run-time host state
// "/simdata/state/nic/<nic>" (key=value lines), read on every call.
#pragma once

#include <cstddef>
#include <cstdint>

#define NICMGMT_GET_PROPERTIES 1
#define NICMGMT_GET_STATS 6
#define NICMGMT_GET_DRIVER_INFO 10

// Failure codes of the call.
#define NICMGMT_ERR_NOT_FOUND 0x0bad0001  // no such NIC
#define NICMGMT_ERR_BAD_ARG 0x0bad0002    // unknown operation or null record
#define NICMGMT_ERR_NO_SPACE 0x0bad0020   // an array buffer is too small; counts written back
#define NICMGMT_ERR_FAILURE 0x0bad0028    // the driver refused the request

// Size of one element of the properties record's arrays.
#define NICMGMT_ARRAY_ELEMENT 64

// A variable-length array of the properties record: the caller supplies the buffer of
// numFilled elements of NICMGMT_ARRAY_ELEMENT bytes; on NICMGMT_ERR_NO_SPACE the call writes
// the number of elements it needs into numFilled.
struct NicMgmtArray {
    uint64_t numFilled;
    void* info;
};

struct NicMgmtProperties {
    char name[32];
    char driver[32];
    char linkState[32];   // "Up", "Down", ...
    char duplex[32];      // "Full", "Half"
    char macAddress[32];  // xx:xx:xx:xx:xx:xx
    char description[256];
    int32_t linkSpeed;  // Mbit/s
    int32_t mtu;
    NicMgmtArray supportedPortsInfo;
    NicMgmtArray advLinkModesInfo;
    NicMgmtArray wakeOnOptionsInfo;
};

struct NicMgmtDriverInfo {
    char driver[64];
    char firmwareVersion[64];
    char driverVersion[64];
};

// The statistics record: 64-bit counters at fixed byte offsets.
struct NicMgmtStats {
    uint64_t rxErrors;           //   0
    uint64_t txPackets;          //   8
    uint64_t rxBytes;            //  16
    uint64_t txBytes;            //  24
    uint64_t txErrors;           //  32
    uint64_t rxDropped;          //  40
    uint64_t txDropped;          //  48
    uint64_t rxPackets;          //  56
    uint64_t multicast;          //  64
    uint64_t collisions;         //  72
    uint64_t rxCrcErrors;        //  80
    uint64_t rxFrameErrors;      //  88
    uint64_t rxFifoErrors;       //  96
    uint64_t rxMissedErrors;     // 104
    uint64_t rxLengthErrors;     // 112
    uint64_t rxOverErrors;       // 120
    uint64_t txCarrierErrors;    // 128
    uint64_t txAbortedErrors;    // 136
    uint64_t txFifoErrors;       // 144
    uint64_t txHeartbeatErrors;  // 152
    uint64_t txWindowErrors;     // 160
    uint64_t reserved[3];        // 168
};
static_assert(sizeof(NicMgmtStats) == 192, "statistics record layout");

// Runs one operation on the NIC named nic, filling record (a NicMgmtProperties,
// NicMgmtStats or NicMgmtDriverInfo). 0 on success, else a NICMGMT_ERR_* code.
int NicMgmtCall(int operation, const char* nic, void* record);
