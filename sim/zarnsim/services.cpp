// The processor's services, keyed by the svc word of the packet header. A new service is one
// file defining its Service subclass and its make function, and one line here.
#include "sim/zarnsim/processor.h"
#include "sim/zarnsim/svc_proxy.h"

std::unique_ptr<Service> makeMgmtService(Processor& proc);   // svc_mgmt.cpp
std::unique_ptr<Service> makeIpmiService(Processor& proc);   // svc_ipmi.cpp
std::unique_ptr<Service> makeProxyService(Processor& proc);  // svc_proxy.cpp
std::unique_ptr<Service> makeKelnService(Processor& proc);   // svc_keln.cpp

const ServiceEntry kServices[] = {
    {wire::kMpchSvcMgmt, "management", makeMgmtService},
    {wire::kMpchSvcIpmi, "ipmi", makeIpmiService},
    {kSimSvcProxy, "proxy", makeProxyService},
    {17, "health log", makeKelnService},
};
const size_t kServiceCount = sizeof kServices / sizeof kServices[0];
