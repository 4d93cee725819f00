// Fuzz target: the "ps -cCu" listing parser, the module-list word and the release-date
// conversion. Every view the parser returns lies inside its line, a path holds no blank,
// parameters hold no double blank, and the rows built from a world stay within their fields.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_seeds.h"
#include "zmtHost/libzmthost/swrun.h"
#include "zmtHost/libzmthost/swver.h"

namespace {

// The first line is read as the header that gives a column, and each later line goes to check,
// which tries it as a process row, a module-list word and a date. The process and module parsers
// return views, not copies, so their bounds are tested by comparing addresses. An empty view
// passes wherever it points, since it covers no bytes.
bool inside(std::string_view part, std::string_view whole) {
    return part.empty() || (part.data() >= whole.data() &&
                            part.data() + part.size() <= whole.data() + whole.size());
}

void check(std::string_view line, size_t column) {
    psWorld w;
    if (swrun_ps_line(line, column, &w)) {
        if (w.name.empty() || !inside(w.name, line) || !inside(w.path, line) ||
            !inside(w.params, line)) {
            std::abort();
        }
        if (w.path.find(' ') != std::string_view::npos) std::abort();
        if (w.params.find("  ") != std::string_view::npos) std::abort();
        if (swrun_listed(w)) {
            // Both entries belong to the caller and are released with std::free below.
            hrSWRunEntry* e = hrSWRun_entry_new(w);
            swrunEntry* r = swrun_entry_new(1, w);
            if (e == nullptr || r == nullptr) std::abort();
            if (e->nameLen > 63 || e->pathLen > 127 || e->paramsLen > 127) std::abort();
            if (std::strlen(r->name) > 64 || e->index[0] != static_cast<oid>(w.worldId)) {
                std::abort();
            }
            std::free(e);
            std::free(r);
        }
    }
    std::string_view word = swver_module_name(line);
    if (!inside(word, line) || word.find(' ') != std::string_view::npos) std::abort();
    // The date function takes a C string and a view has no terminator, hence the copy.
    std::string text(line);
    u_char date[8];
    swver_release_date(text.c_str(), date);
    // The array starts uninitialized, so the conversion must set these bytes even for a line that
    // is no date.
    if (date[7] != 0 || date[2] > 99 || date[6] > 99) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    int column = -1;
    while (!text.empty()) {
        // Without a newline, find returns npos and the minimum takes the rest of the text.
        size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        // The limit matters for a last line without a newline: for "ab", end + 1 is 3 but only 2
        // characters can be removed.
        text.remove_prefix(std::min(end + 1, text.size()));
        if (column < 0) {
            column = swrun_ps_header(line);
            // Column 0 stands in for a missing header; a negative value would make the next line
            // count as the header again.
            if (column < 0) column = 0;
            continue;
        }
        check(line, static_cast<size_t>(column));
    }
    return 0;
}

std::vector<std::vector<uint8_t>> fuzzSeeds() {
    std::string ps =
        "WID       CID       World Name                       Command\n"
        "1049      0         Timer\n"
        "2101447   2101447   vmx                              vmx -s foo  extra\n"
        "2098095   2098095   hostd                            hostd ++min=0 /etc/config.xml\n"
        "2019-11-05T08:09:10.123456\n"
        "nenic                                     true        true\n";
    return {std::vector<uint8_t>(ps.begin(), ps.end()), {'W', 'I', 'D', '\n', '1', ' ', '1'}};
}
