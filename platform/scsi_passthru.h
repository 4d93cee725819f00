// SCSI generic pass-through: one command sent to a drive or enclosure node opened by the caller.
//
// On the host the request is the SG_IO ioctl (0x2285) of the node. Under a host root a node is a
// regular file holding the device's description (key=value lines, listed in the README under
// "Drives and enclosures"); the simulated device answers the SCSI and ATA commands it knows from
// that description, building the result bytes and sense data a drive returns.
#pragma once

#include <cstddef>
#include <cstdint>

// Data directions, as sg_io_hdr has them.
constexpr int kScsiDirNone = -1;
constexpr int kScsiDirFromDevice = -3;

// SCSI status of a command that ended with sense data.
constexpr uint8_t kScsiCheckCondition = 0x02;

struct ScsiRequest {
    int direction = kScsiDirNone;
    const uint8_t* cdb = nullptr;
    uint8_t cdbLen = 0;
    uint8_t* data = nullptr;  // dataLen bytes the device writes into
    uint32_t dataLen = 0;
    uint8_t* sense = nullptr;  // senseLen bytes for the sense data
    uint8_t senseLen = 0;
    uint32_t timeoutMs = 0;
    // Filled by the command.
    uint8_t status = 0;        // SCSI status (0 good, 2 check condition)
    uint8_t senseWritten = 0;  // sense bytes written
    int resid = 0;             // data bytes not transferred
};

// Sends one command on fd: 0 when it was carried out (its outcome is in status and sense), -1
// when the pass-through itself failed (not a device node, bad request, ioctl error).
int scsi_pass_through(int fd, ScsiRequest& req);

// The simulated device's answer to one command, from its description text (exposed for tests
// and fuzzing): as scsi_pass_through.
int scsi_sim_command(const char* description, size_t len, ScsiRequest& req);

// Run-time state of simulated devices: the item drive/<description name> (the file name the
// node's link ends at) replaces any key of the description, e.g. "smart=failed" or
// "endurance_used=97"; "node=absent" makes the node fail to open (scsi_node_open).
constexpr const char* kDriveStateGroup = "drive";

// As scsi_sim_command, with the keys of the state item drive/<item> (item may be null) over
// the description's.
int scsi_sim_device_command(const char* description, size_t len, const char* item,
                            ScsiRequest& req);

// True for a drive or enclosure node the agent opens: a path under /vmfs/devices/ without ".."
// parts (host listings name it; anything else is not opened).
bool scsi_node_path_ok(const char* path);

// Opens a drive node by its host path (under the host root) with flags (O_CLOEXEC added): the
// descriptor, or -1 with errno set. A path scsi_node_path_ok refuses is not opened (EACCES); a
// simulated node whose state says node=absent does not open (ENOENT).
int scsi_node_open(const char* path, int flags);
