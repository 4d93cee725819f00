// The processor's pages: each built from what the processor has (its master's SNMP view of the
// suite, its trap receiver's log, its health log), every host value escaped on the way out.
#pragma once

#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "sim/pages/snmp_view.h"

namespace zarnweb {

struct Sources {
    SnmpView* snmp = nullptr;
    std::string trapLog;                         // the trap receiver's log file
    std::function<bool(std::string*)> kelnDump;  // the health log's dump
    std::function<long long()> now;              // the processor's clock (seconds)
    int refreshSeconds = 5;
};

class Pages {
  public:
    explicit Pages(Sources s) : src_(std::move(s)) {}
    // The page at path (one of pageLinks()); false when there is none.
    bool render(const std::string& path, std::string* html);

  private:
    std::string overview(std::string* title);
    std::string network(std::string* title);
    std::string storage(std::string* title);
    std::string inventory(std::string* title);
    std::string alerts(std::string* title);
    std::string healthLog(std::string* title);
    std::string hostName();
    std::string readTrapLog();

    Sources src_;
    std::mutex linkMu_;
    // Per NIC index: the link state the table last showed and since when (real seconds).
    std::map<std::string, std::pair<long long, long long>> linkSeen_;
};

}  // namespace zarnweb
