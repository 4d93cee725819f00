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
