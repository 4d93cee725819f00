// The simulated host's NVMe driver behind the management interface. Each adapter is one host
// state item <root>/simdata/state/nvme/<adapter name> of key=value lines, read again on every
// call:
//   signature         management signature name of the adapter
//   state             1 ready (anything else: not ready)
//   serial, model, firmware   identify-controller texts
//   blocks            namespace 1 size in 512-byte blocks
//   temperature, threshold    composite temperature and its threshold, kelvin
//   percentage_used, critical_warning, power_on_hours   health-log fields
//   fail              what fails (comma-separated): open (the adapter's handle), and the
//                     commands identify-controller, identify-namespace, log, features
#pragma once

#include <cstdint>
#include <string>

// The adapter whose item names the signature; false when none does.
bool nvme_sim_adapter_of(const std::string& signature, std::string* adapter);

// Fills the adapter list (u32 count at count, entries at entries): 0.
int nvme_sim_adapter_list(uint8_t* count, uint8_t* entries);

// Carries out one pass-through block for the adapter: the management call's status (0 when the
// block reached the driver; the command's own outcome is the block's driver status).
int nvme_sim_passthru(const std::string& adapter, uint8_t* block);
