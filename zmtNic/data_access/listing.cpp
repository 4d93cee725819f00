/*
 * Runs host commands and breaks their output into line pieces, with small word, number and address
 * readers for the parsers. nicRunListing goes straight to the host unless a session is open; then
 * it answers from a map held in one function-static Session, keyed by command text. That state has
 * no lock of its own, so its users must be serialised.
 */
#include "zmtNic/data_access/listing.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/command.h"

#include <map>

namespace {
constexpr size_t kLineBuffer = 1024;

// Outputs of the open session by command text (-1: could not be started).
struct Session {
    bool open = false;
    std::map<std::string, std::pair<int, NicLines>> outputs;
};

Session& session() {
    static Session s;
    return s;
}

int runOnce(const char* cmd, NicLines& out) {
    out.clear();
    HostCmd c = HostCmd::shell(cmd);
    if (!c.ok()) return -1;
    char buf[kLineBuffer];
    while (c.getline(buf, sizeof buf)) out.emplace_back(buf);
    c.close();
    return 0;
}
}  // namespace

// Only the object that found no session open becomes the outer one; a nested object's destructor
// returns early and leaves the kept outputs in place.
NicListingSession::NicListingSession() : outer_(!session().open) {
    session().open = true;
}

NicListingSession::~NicListingSession() {
    if (!outer_) return;
    session().open = false;
    session().outputs.clear();
}

NicLines nicSplitLines(std::string_view text) {
    NicLines out;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        size_t len = nl == std::string_view::npos ? text.size() : nl + 1;
        // One byte of the buffer belongs to the terminating null, so a 1500-byte line comes out as
        // pieces of 1023 and 477.
        if (len > kLineBuffer - 1) len = kLineBuffer - 1;
        out.emplace_back(text.substr(0, len));
        text.remove_prefix(len);
    }
    return out;
}

int nicRunListing(const char* cmd, NicLines& out) {
    Session& s = session();
    if (!s.open) return runOnce(cmd, out);
    auto it = s.outputs.find(cmd);
    if (it == s.outputs.end()) {
        std::pair<int, NicLines> result;
        // A failed start is kept too, so the command is not tried again until the session ends.
        result.first = runOnce(cmd, result.second);
        it = s.outputs.emplace(cmd, std::move(result)).first;
    }
    out = it->second.second;
    return it->second.first;
}

long nicFirstNumber(const NicLines& lines) {
    for (const std::string& l : lines) {
        long n = 0;
        if (std::sscanf(l.c_str(), "%ld", &n) == 1) return n;
        return 0;
    }
    return 0;
}

std::string_view nicNextWord(std::string_view& text) {
    size_t start = text.find_first_not_of(" \t\r\n\v\f");
    if (start == std::string_view::npos) {
        text = {};
        return {};
    }
    text.remove_prefix(start);
    size_t end = text.find_first_of(" \t\r\n\v\f");
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(0, end);
    text.remove_prefix(end);
    return word;
}

void nicCopy(char* dst, size_t size, std::string_view src) {
    if (size == 0) return;
    size_t n = src.size() < size - 1 ? src.size() : size - 1;
    if (n > 0) std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

bool nicParseIpv4(std::string_view text, uint32_t* out) {
    // The copy gives sscanf the terminating null that a string_view does not promise.
    std::string s(text.substr(0, 64));
    int o[4];
    if (std::sscanf(s.c_str(), "%d.%d.%d.%d", &o[0], &o[1], &o[2], &o[3]) != 4) return false;
    uint8_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(o[i]);
    // Copying bytes instead of shifting keeps the written order in memory on either endianness,
    // which is network byte order.
    std::memcpy(out, b, 4);
    return true;
}
