// The core control commands of the simulator (zarnsim ctl --root DIR COMMAND ...).
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "sim/zarnsim/processor.h"
#include "toolkit/support.h"

// Converts the whole string or nothing, and leaves *out untouched on failure. Base 0 makes "0x10"
// 16 and "010" 8. errno is cleared first because strtol sets it on a range error but does not
// reset it on success.
bool ctlNumber(const std::string& s, long* out) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s.c_str(), &end, 0);
    // An empty string needs its own test: strtol stops at once on the terminating zero, so the
    // *end check alone would accept it as 0.
    if (s.empty() || *end != '\0' || errno != 0) return false;
    *out = v;
    return true;
}

size_t ctlOptions(const CtlArgs& a, std::initializer_list<std::pair<const char*, long*>> options) {
    size_t i = 1;
    for (; i + 1 < a.size(); i += 2) {
        long* target = nullptr;
        for (const auto& [name, value] : options) {
            if (a[i] == name) target = value;
        }
        if (target == nullptr) break;
        if (!ctlNumber(a[i + 1], target) || *target < 0) return 0;
    }
    return i;
}

namespace {

// The three helpers fix the exit statuses: 0 for success, 1 for a command that was understood but
// could not be done, 2 for wrong arguments.
CtlResult ok(std::string out = {}) {
    return {0, std::move(out)};
}
CtlResult failed(std::string why) {
    return {1, std::move(why) + "\n"};
}
// a[0] exists because Processor::control has already matched it against the command's name.
CtlResult usage(const CtlArgs& a, const char* text) {
    return {2, "usage: " + a[0] + " " + text + "\n"};
}

// Faults with the argument they need (true) or none.
struct FaultKind {
    const char* name;
    bool needsArg;
    const char* what;
};
// The names are the keys under which addFault stores a fault, so each must be spelled as its taker
// spells it; drop, truncate and pad are taken in Processor::send.
constexpr FaultKind kFaults[] = {
    {"ipmi-netfn", false, "next IPMI answer keeps the request's NetFN"},
    {"ipmi-seq", false, "next IPMI answer carries another sequence number"},
    {"ipmi-cmd", false, "next IPMI answer carries another command"},
    {"ipmi-cc", true, "next IPMI answer has completion code N"},
    {"nvram-status", true, "next NVRAM answer has status N"},
    {"truncate", true, "next packet sent is cut to N bytes"},
    {"pad", true, "next packet sent gets N zero bytes more"},
    {"drop", false, "next packet sent is dropped"},
};

// What each command does, for "help": one line per command after its arguments (the faults
// get a line each). A command without an entry shows its arguments only.
struct CommandHelp {
    const char* name;
    const char* what;
};
constexpr CommandHelp kHelp[] = {
    {"help", "this list"},
    {"ping", "answers pong while the simulator runs"},
    {"status", "channels, services, the master agent and the counters"},
    {"stop", "ends the simulator"},
    {"reset", "a processor reset: every channel connection is closed"},
    {"vars", "the non-volatile variables, in hex"},
    {"get-var", "one variable, in hex (default), as a number or as text"},
    {"set-var", "sets a variable (kept across restarts)"},
    {"del-var", "removes a variable"},
    {"net", "the processor's network settings"},
    {"set-net", "changes one network setting (KEY as net prints it)"},
    {"set-ipv4", "the processor's IPv4 address"},
    {"set-ipv6", "the processor's IPv6 addresses (none given: none)"},
    {"send", "one packet of raw bytes on a held channel"},
    {"rev-notify", "a notification to every connected reverse channel"},
    {"rev-hello", "how many hellos of the reverse proxy are answered (0..16)"},
    {"proxy-log", "a log text to the proxies (all that said hello, or channel N)"},
    {"proxy-shutdown", "a shutdown request to the proxies, DELAY seconds ahead"},
    {"proxy-reboot", "a reboot request to the proxies, DELAY seconds ahead"},
    {"proxy-abort", "cancels the proxies' pending shutdown or reboot"},
    {"master-kill", "kills the master agent (default snmpd) or its trap receiver; both restart"},
    {"proxy-agentx",
     "an AgentX carrier packet of HEX bytes to the forward proxies (a claimed length, a padded "
     "size)"},
    {"proxy-sessions", "the proxies' channel sessions"},
    {"keln-dump", "the health log: classes, feeders, descriptors, records, newest last"},
    {"keln-clear", "empties the health log (the next status answer says so once)"},
    {"keln-disable", "the health log disabled (on, default) or enabled again (off)"},
    {"keln-available", "the health log available (1) or not (0)"},
    {"keln-invalidate", "drops every feeder handle"},
};

// The help text: "COMMAND ARGS" in a column, then what it does; a fault per line (--svc S: only
// packets of service S).
std::string helpText(const std::vector<CtlCommand>& commands) {
    std::vector<std::pair<std::string, std::string>> lines;
    for (const CtlCommand& c : commands) {
        if (c.name == "fault") {
            for (const FaultKind& f : kFaults) {
                lines.emplace_back(
                    "fault " + std::string(f.name) + (f.needsArg ? " N" : "") + " [--svc S]",
                    f.what);
            }
            continue;
        }
        std::string what;
        for (const CommandHelp& h : kHelp) {
            if (c.name == h.name) what = h.what;
        }
        lines.emplace_back(c.name + (c.usage.empty() ? "" : " " + c.usage), what);
    }
    size_t width = 0;
    for (const auto& [cmd, what] : lines) {
        if (cmd.size() <= 40) width = std::max(width, cmd.size());
    }
    std::string out;
    for (const auto& [cmd, what] : lines) {
        out += cmd;
        if (!what.empty()) {
            out += cmd.size() < width ? std::string(width - cmd.size(), ' ') : std::string();
            out += "  " + what;
        }
        out += "\n";
    }
    return out;
}

// Numbers are read little-endian from the front of the value: bytes 34 12 give 52 as u8 and 4660
// as u16. A format name that is not recognized falls back to hex.
std::string formatValue(const VarValue& v, const std::string& as) {
    if (as == "u8" || as == "u16" || as == "u32") {
        size_t width = as == "u8" ? 1 : as == "u16" ? 2 : 4;
        // The width is capped at the bytes present, so a two-byte value asked for as u32 reads
        // just those two bytes, and not past the end.
        return std::to_string(le_get(v.data(), std::min(width, v.size())));
    }
    if (as == "text") return std::string(v.begin(), v.end());
    return hexText(v);
}

}  // namespace

void registerCoreCommands(Processor& p) {
    p.addCtl({"help", "", [&p](const CtlArgs&) { return ok(helpText(p.ctlCommands())); }});
    p.addCtl({"ping", "", [](const CtlArgs&) { return ok("pong\n"); }});
    p.addCtl({"status", "", [&p](const CtlArgs&) { return ok(p.status()); }});
    p.addCtl({"stop", "", [&p](const CtlArgs&) {
                  p.requestStop();
                  return ok();
              }});
    p.addCtl({"reset", "", [&p](const CtlArgs&) {
                  p.reset();
                  return ok();
              }});

    p.addCtl({"vars", "", [&p](const CtlArgs&) {
                  std::string out;
                  for (const auto& [name, v] : p.nvram().all())
                      out += name + " " + hexText(v) + "\n";
                  return ok(out);
              }});
    p.addCtl({"get-var", "NAME [hex|u8|u16|u32|text]", [&p](const CtlArgs& a) {
                  if (a.size() < 2 || a.size() > 3) return usage(a, "NAME [hex|u8|u16|u32|text]");
                  const VarValue* v = p.nvram().get(a[1]);
                  if (v == nullptr) return failed("no such variable " + a[1]);
                  return ok(formatValue(*v, a.size() == 3 ? a[2] : "hex") + "\n");
              }});
    p.addCtl({"set-var", "NAME u8:N|u16:N|u32:N|hex:HEX|text:TEXT", [&p](const CtlArgs& a) {
                  if (a.size() != 3) return usage(a, "NAME u8:N|u16:N|u32:N|hex:HEX|text:TEXT");
                  VarValue v;
                  std::string why;
                  if (!validVarName(a[1])) return failed("bad variable name " + a[1]);
                  if (!parseVarValue(a[2], &v, &why)) return failed(why);
                  if (!p.nvram().set(a[1], std::move(v), &why)) return failed(why);
                  return ok();
              }});
    p.addCtl({"del-var", "NAME", [&p](const CtlArgs& a) {
                  if (a.size() != 2) return usage(a, "NAME");
                  std::string why;
                  if (!p.nvram().erase(a[1], &why)) return failed(why);
                  return ok();
              }});

    p.addCtl({"net", "", [&p](const CtlArgs&) { return ok(formatNetSettings(p.net())); }});
    auto setNet = [&p](const std::string& key, const CtlArgs& values) {
        NetSettings n = p.net();
        std::string why;
        if (!setNetKey(&n, key, values, &why) || !p.setNet(n, &why)) return failed(why);
        return ok();
    };
    p.addCtl({"set-net", "KEY [VALUE...]", [setNet](const CtlArgs& a) {
                  if (a.size() < 2) return usage(a, "KEY [VALUE...]");
                  return setNet(a[1], CtlArgs(a.begin() + 2, a.end()));
              }});
    p.addCtl({"set-ipv4", "A.B.C.D", [setNet](const CtlArgs& a) {
                  if (a.size() != 2) return usage(a, "A.B.C.D");
                  return setNet("ipv4.address", {a[1]});
              }});
    p.addCtl({"set-ipv6", "['ADDR/PREFIX [source=N] [state=N]'...]", [setNet](const CtlArgs& a) {
                  return setNet("ipv6.address", CtlArgs(a.begin() + 1, a.end()));
              }});

    p.addCtl({"fault", "NAME [N] [--svc S]", [&p](const CtlArgs& all) {
                  // "--svc S" (anywhere after the name) aims the fault at service S only.
                  CtlArgs a;
                  long svc = -1;
                  for (size_t i = 0; i < all.size(); ++i) {
                      if (all[i] != "--svc") {
                          a.push_back(all[i]);
                          continue;
                      }
                      if (i + 1 >= all.size() || !ctlNumber(all[i + 1], &svc) || svc < 0 ||
                          svc > 0xFFFF) {
                          return usage(all, "NAME [N] [--svc S]");
                      }
                      ++i;
                  }
                  std::string names;
                  for (const FaultKind& f : kFaults) {
                      names += std::string("  ") + f.name + (f.needsArg ? " N" : "") + ": " +
                               f.what + "\n";
                      if (a.size() < 2 || a[1] != f.name) continue;
                      long arg = 0;
                      if (a.size() != (f.needsArg ? 3u : 2u) ||
                          (f.needsArg && !ctlNumber(a[2], &arg))) {
                          return usage(all, f.needsArg ? "NAME N [--svc S]" : "NAME [--svc S]");
                      }
                      p.addFault(f.name, arg, static_cast<int>(svc));
                      return ok();
                  }
                  return CtlResult{2, "faults (--svc S: only for packets of service S):\n" + names};
              }});
    p.addCtl({"send", "CHANNEL HEX", [&p](const CtlArgs& a) {
                  long chan = -1;
                  std::vector<uint8_t> bytes;
                  if (a.size() != 3 || !ctlNumber(a[1], &chan)) return usage(a, "CHANNEL HEX");
                  if (!parseHex(a[2], &bytes) || bytes.size() > wire::kZarnioMaxPacket) {
                      return failed("bad packet: hex, at most 4096 bytes");
                  }
                  if (chan < 0 || chan >= wire::kZarnioChannels ||
                      !p.channelHeld(static_cast<int>(chan)))
                      return failed("channel " + a[1] + " is not held");
                  if (!p.send(static_cast<int>(chan), bytes.data(), bytes.size()))
                      return failed("send failed");
                  return ok();
              }});
}
