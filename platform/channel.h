// The management processor's channel driver "zarnio".
//
// Each channel is a device node; one write carries one packet and the read control request
// 0x100 returns one whole packet. On the real host the nodes are the driver's character devices.
// Under a simulated host root they are SOCK_SEQPACKET sockets served by the processor simulator:
// opening connects and waits for the simulator's 4-byte grant (a little-endian 32-bit 0, or an
// errno value such as EBUSY for a refused open); after a simulated reset every connection is
// closed and reads and writes report ENODEV, as the driver does, until the channel is reopened.
//
// The driver times a read out when no packet arrives: the read control request then fails with
// ETIMEDOUT. The simulated channel does the same after kZarnioReadTimeoutMs (real time, as the
// driver's), and a write the simulator does not take within the same time fails with
// ETIMEDOUT; each such time-out is logged in the host's system log under the program's name.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

// Host paths of the channel nodes ("%s%d" with the channel number) and of the driver's marker.
constexpr const char kZarnioNodeBase[] = "/vmfs/devices/char/vmkdriver/zarnio-d0ccb";
constexpr const char kZarnioDriverMarker[] = "/vmfs/devices/zarnio-d0ccb0";
constexpr int kZarnioChannels = 16;
// Largest packet one read returns; the read buffer must have this size.
constexpr size_t kZarnioMaxPacket = 4096;
// The driver's read-packet control request.
constexpr unsigned long kZarnioReadPacket = 0x100;
// How long a read waits for a packet before it fails with ETIMEDOUT (real milliseconds).
constexpr int kZarnioReadTimeoutMs = 5000;

// Host path (not yet mapped through hostPath) of channel n's node.
std::string zarnioNodePath(int n);

// Opens a channel node given by its host path, read-write and exclusive. Returns the
// descriptor, or -1 with errno set (EBUSY when another opener holds the channel).
int zarnioOpen(const char* hostNode);

// Closes a channel descriptor of zarnioOpen.
void zarnioClose(int fd);

// Writes one packet. Returns the bytes written or -1 with errno (ENODEV after a reset).
// Never raises SIGPIPE.
ssize_t zarnioWrite(int fd, const void* buf, size_t len);

// Reads one packet into buf, which holds kZarnioMaxPacket bytes (longer packets are cut).
// Returns the packet's length or -1 with errno (ENODEV after a reset, ETIMEDOUT when no packet
// came within the driver's time-out).
int zarnioReadPacket(int fd, void* buf);

// True when fd is a channel of the simulator (a socket) rather than a driver node.
bool zarnioIsSimulated(int fd);
