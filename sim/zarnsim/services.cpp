// The processor's services, keyed by the svc word of the packet header. A new service is one
// file defining its Service subclass and its make function, and one line here.
#include "sim/zarnsim/processor.h"

std::unique_ptr<Service> makeMgmtService(Processor& proc);  // svc_mgmt.cpp
std::unique_ptr<Service> makeIpmiService(Processor& proc);  // svc_ipmi.cpp

const ServiceEntry kServices[] = {
    {kMpchSvcMgmt, "management", makeMgmtService},
    {kMpchSvcIpmi, "ipmi", makeIpmiService},
};
const size_t kServiceCount = sizeof kServices / sizeof kServices[0];
