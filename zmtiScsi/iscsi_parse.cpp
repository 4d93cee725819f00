/*
 * Turns the text of the host's iSCSI listings into adapter, portal, session and connection
 * records. Each listing is split into lines by eachLine; portals are then read by word, while
 * sessions and connections are read by counting lines from the start of their record. Adapters
 * must be known first, because the other records look up their adapter index by name, and sessions
 * must be parsed before the connections that refer to them. The three list parsers empty their
 * output vector before they fill it.
 */
#include "zmtiScsi/iscsi_parse.h"

#include <charconv>
#include <cstring>

#include "toolkit/support.h"

namespace {

constexpr size_t kLineMax = 1023;

// Calls each(line) for every line of text (without its line end, cut to kLineMax).
template <class F>
void eachLine(std::string_view text, F each) {
    // Blank lines are passed on too, because the parsers count lines: "a\n\nb" gives three calls.
    // A final line end does not produce an extra empty line.
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The part beyond the limit is dropped and not passed as another line, so an overlong line
        // still counts as one.
        each(line.substr(0, kLineMax));
    }
}

// The value of a "label value" line: its second word.
std::string_view value(std::string_view line) {
    // The first word is discarded as the label, so "Target: abc" yields "abc". The line is passed
    // by value, which leaves the caller's view where it was.
    oru_next_word(line);
    return oru_next_word(line);
}

long number(std::string_view line) {
    std::string_view v = value(line);
    long n = 0;
    // Reading stops at the first character that is not a digit, so "128k" gives 128. Text without
    // a leading number, or a number too large for long, leaves n at 0.
    std::from_chars(v.data(), v.data() + v.size(), n);
    return n;
}

int boolean(std::string_view line) {
    // A missing value counts as false and gives 2. A 0 in such a field therefore means that its
    // line was never reached.
    return value(line).find("true") != std::string_view::npos ? 1 : 2;
}

int digest(std::string_view line) {
    return value(line).find("NONE") != std::string_view::npos ? 1 : 4;
}

bool startsRecord(std::string_view line) {
    return line.find("Adapter:") != std::string_view::npos;
}

}  // namespace

int iscsi_description_column(std::string_view header) {
    size_t at = header.find("Description");
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

bool iscsi_parse_adapter_line(std::string_view line, int descriptionColumn, IscsiAdapterLine* out) {
    // The words are taken from a copy, because the description is cut from the untouched line by
    // column.
    std::string_view rest = line;
    out->name = oru_next_word(rest);
    out->driver = oru_next_word(rest);
    out->link = oru_next_word(rest);
    out->identifier = oru_next_word(rest);
    // By now the word fields have been written, so after false the caller must not use them;
    // description keeps its former value. After true all fields are views into the line and live
    // only as long as its text.
    if (out->identifier.empty()) return false;
    // Without a description column the line's own length is used, which gives an empty
    // description. The check below also covers a line shorter than the column, where substr would
    // throw: column 40 in a line of 35 characters gives an empty description.
    size_t col = descriptionColumn < 0 ? line.size() : static_cast<size_t>(descriptionColumn);
    out->description = col < line.size() ? line.substr(col) : std::string_view();
    return true;
}

void iscsi_parse_adapter_get(std::string_view text, const char* name, char* vendor,
                             size_t vendorSize, char* driverVersion, size_t driverVersionSize) {
    std::string_view want = oru_view(name);
    int after = -1;  // lines since the name line
    eachLine(text, [&](std::string_view line) {
        if (after < 0) {
            // An empty name would be found in the first line, so it is excluded and then nothing
            // is filled in. The line that holds the name is number 0.
            if (!want.empty() && line.find(want) != std::string_view::npos) after = 0;
            return;
        }
        ++after;
        size_t sep = line.find(": ");
        // Both the position and the label must fit, otherwise the output buffer stays as the
        // caller set it. The vendor is the whole rest of the line, blanks included, while the
        // driver version is only the first word after the separator.
        if (after == 3 && line.find("Vendor") != std::string_view::npos &&
            sep != std::string_view::npos) {
            oru_copy(vendor, vendorSize, line.substr(sep + 2));
        } else if (after == 12 && line.find("Driver Version") != std::string_view::npos &&
                   sep != std::string_view::npos) {
            std::string_view rest = line.substr(sep + 2);
            oru_copy(driverVersion, driverVersionSize, oru_next_word(rest));
        }
    });
}

uint32_t iscsi_hba_index(const IscsiHba* hbas, int count, std::string_view hbaName) {
    for (int i = 0; i < count; ++i) {
        std::string_view n = oru_view(hbas[i].name);
        // An adapter with an empty name is passed over, since an empty text is found in every name
        // and would claim every record.
        if (!n.empty() && hbaName.find(n) != std::string_view::npos) return hbas[i].index;
    }
    return 0;
}

int iscsi_address_type(std::string_view address) {
    return address.find('.') != std::string_view::npos ? 1 : 2;
}

void iscsi_parse_portals(std::string_view text, const IscsiHba* hbas, int count,
                         std::vector<IscsiPortal>& out) {
    out.clear();
    int skip = 2;
    eachLine(text, [&](std::string_view line) {
        if (skip > 0) {
            --skip;
            return;
        }
        std::string_view rest = line;
        std::string_view w[5];
        for (auto& word : w) word = oru_next_word(rest);
        // Port and tpgt may be missing: their words are then empty and the zero-initialised fields
        // stay 0.
        if (w[2].empty()) return;  // "%s %s %s" at least, as the host prints every portal
        IscsiPortal p{};
        oru_copy(p.hbaName, w[0]);
        oru_copy(p.target, w[1]);
        oru_copy(p.address, w[2]);
        std::from_chars(w[3].data(), w[3].data() + w[3].size(), p.port);
        std::from_chars(w[4].data(), w[4].data() + w[4].size(), p.tpgt);
        p.addressType = iscsi_address_type(w[2]);
        p.hbaIndex = iscsi_hba_index(hbas, count, w[0]);
        // Numbering follows the records kept, so a skipped line leaves no gap.
        p.index = static_cast<uint32_t>(out.size() + 1);
        out.push_back(p);
    });
}

void iscsi_parse_sessions(std::string_view text, const IscsiHba* hbas, int count,
                          std::vector<IscsiSession>& out) {
    out.clear();
    // The line with "Adapter:" is position 1 and each following line adds one, so the next line is
    // handled as case 2. Lines with no case are ignored but still counted.
    int pos = 0;  // line of the current record; 0 before the first
    eachLine(text, [&](std::string_view line) {
        if (startsRecord(line)) {
            IscsiSession s{};
            oru_copy(s.hbaName, value(line));
            s.hbaIndex = iscsi_hba_index(hbas, count, oru_view(s.hbaName));
            s.instance = 1;
            s.index = static_cast<uint32_t>(out.size() + 1);
            out.push_back(s);
            pos = 1;
            return;
        }
        // Text before the first record is ignored; without this check out.back() would be called
        // on an empty vector.
        if (pos == 0) return;
        // The reference is taken anew for each line, because a push_back may move the records.
        IscsiSession& s = out.back();
        switch (++pos) {
            case 2:
                oru_copy(s.target, value(line));
                break;
            case 3:
                oru_copy(s.sessionId, value(line));
                break;
            case 6:
                s.line6 = boolean(line);
                break;
            case 7:
                s.line7 = boolean(line);
                break;
            case 10:
                s.line10 = number(line);
                break;
            case 12:
                s.line12 = boolean(line);
                break;
            case 13:
                s.line13 = boolean(line);
                break;
            case 14:
                s.line14 = number(line);
                break;
            case 16:
                s.line16 = number(line);
                break;
            case 17:
                s.line17 = number(line);
                break;
            default:
                break;
        }
    });
}

void iscsi_parse_connections(std::string_view text, const IscsiHba* hbas, int count,
                             const std::vector<IscsiSession>& sessions,
                             std::vector<IscsiConnection>& out) {
    out.clear();
    int pos = 0;
    eachLine(text, [&](std::string_view line) {
        if (startsRecord(line)) {
            IscsiConnection c{};
            oru_copy(c.hbaName, value(line));
            c.hbaIndex = iscsi_hba_index(hbas, count, oru_view(c.hbaName));
            c.instance = 1;
            c.index = static_cast<uint32_t>(out.size() + 1);
            out.push_back(c);
            pos = 1;
            return;
        }
        if (pos == 0) return;
        IscsiConnection& c = out.back();
        switch (++pos) {
            case 2:
                oru_copy(c.target, value(line));
                break;
            case 3:
                oru_copy(c.sessionId, value(line));
                // The first session whose id is contained in this connection's id wins. Sessions
                // without an id are skipped, as an empty text would match every connection.
                // Without a match sessionIndex stays 0, a value no session has because their
                // numbering starts at 1.
                for (const IscsiSession& s : sessions) {
                    if (s.sessionId[0] != '\0' &&
                        oru_view(c.sessionId).find(oru_view(s.sessionId)) !=
                            std::string_view::npos) {
                        c.sessionIndex = s.index;
                        break;
                    }
                }
                break;
            case 4:
                c.line4 = number(line);
                break;
            case 5:
                c.line5 = digest(line);
                break;
            case 6:
                c.line6 = digest(line);
                break;
            case 7:
                c.line7 = boolean(line);
                break;
            case 9:
                c.line9 = number(line);
                break;
            case 10:
                c.line10 = number(line);
                break;
            case 11:
                c.line11 = boolean(line);
                break;
            case 14:
                oru_copy(c.address14, value(line));
                // The type is derived from the stored copy, so it describes the text that the
                // record holds.
                c.type14 = iscsi_address_type(oru_view(c.address14));
                break;
            case 15:
                oru_copy(c.address15, value(line));
                c.type15 = iscsi_address_type(oru_view(c.address15));
                break;
            case 19:
                // Any other state word, or none, gives 0, the same value as in a record that ends
                // before this line.
                c.state = value(line).find("logged_in") != std::string_view::npos ? 2 : 0;
                break;
            default:
                break;
        }
    });
}
