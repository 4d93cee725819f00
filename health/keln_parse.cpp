/*
 * Turns text printed by host commands into numbers and fixed-size buffers, keeping no state
 * between calls. The small helpers cut lines into string_views that point into the caller's text,
 * so nothing is allocated for a word. Results leave through kelnCopy, which cuts and ends them, or
 * through kelnHundredths, which the load and esxtop parsers share. Every parser that returns false
 * does so before it writes its output. For the volume list kelnParseFsHeading must run first,
 * because each kelnParseFsRow call slices its row at the offsets found there.
 */
#include "health/keln_parse.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "common/pci_lib.h"

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Takes the next blank-separated word off the front of s.
std::string_view nextWord(std::string_view& s) {
    size_t b = 0;
    while (b < s.size() && isBlank(s[b])) ++b;
    size_t e = b;
    while (e < s.size() && !isBlank(s[e])) ++e;
    // At the end of the text b and e both equal s.size(), so the word is empty and so is the rest.
    // Callers can ask for more words than a line has and test for an empty one.
    std::string_view w = s.substr(b, e - b);
    s.remove_prefix(e);
    return w;
}

std::string_view lTrim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    return s;
}

// The text of [from, to) of a row, clamped to its length.
std::string_view column(std::string_view row, size_t from, size_t to) {
    // substr throws when its start lies past the end, so a row too short for the column gives an
    // empty text instead.
    if (from >= row.size()) return {};
    return row.substr(from, to > from ? to - from : 0);
}

// Splits one line at commas.
std::vector<std::string_view> splitCommas(std::string_view line) {
    // Empty pieces are kept, so a piece's index is its column number: "a,,b" gives three.
    // kelnParseEsxtop relies on this to match values to headings.
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        size_t c = line.find(',', start);
        if (c == std::string_view::npos) {
            out.push_back(line.substr(start));
            return out;
        }
        out.push_back(line.substr(start, c - start));
        start = c + 1;
    }
}

// The first line of text (without its line end) and the rest after it.
std::string_view takeLine(std::string_view& text) {
    size_t e = text.find('\n');
    std::string_view line = text.substr(0, e);
    // Without a line end the whole text is the line; npos + 1 would wrap to 0 and leave text
    // unshortened, hence the separate case.
    text.remove_prefix(e == std::string_view::npos ? text.size() : e + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// Index of the first heading that contains what, which is where a group of per-CPU columns starts;
// -1 when there is none.
int findHeading(const std::vector<std::string_view>& heads, std::string_view what) {
    for (size_t i = 0; i < heads.size(); ++i) {
        if (heads[i].find(what) != std::string_view::npos) return static_cast<int>(i);
    }
    return -1;
}

void fillGroup(const std::vector<std::string_view>& values, int start, int count, uint32_t* out) {
    for (int k = 0; k < count && k < kKelnMaxCpus; ++k) {
        size_t col = static_cast<size_t>(start + k);
        uint32_t v = 0;
        // A column missing from the value line, or one that holds no number, counts as 0, so every
        // slot up to count is written.
        if (col < values.size()) kelnHundredths(values[col], &v);
        out[k] = v;
    }
}

}  // namespace

void kelnCopy(char* dst, size_t len, std::string_view src) {
    if (len == 0) return;
    // One byte is kept for the end mark: with len 81 at most 80 characters are copied and the rest
    // is dropped.
    size_t n = std::min(src.size(), len - 1);
    if (n > 0) std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

std::string_view kelnRTrim(std::string_view s) {
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool kelnParseCount(std::string_view line, long* out) {
    if (line.empty() || !isDigit(line.front())) return false;
    long v = 0;
    // The bound is tested before each digit is added, so at most ten significant digits are taken
    // and later ones are ignored.
    for (size_t i = 0; i < line.size() && isDigit(line[i]) && v < 1000000000L; ++i) {
        v = v * 10 + (line[i] - '0');
    }
    *out = v;
    return true;
}

bool kelnHundredths(std::string_view text, uint32_t* out) {
    text = lTrim(text);
    if (!text.empty() && text.front() == '"') text.remove_prefix(1);
    if (text.empty() || !isDigit(text.front())) return false;
    uint64_t whole = 0;
    size_t i = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        // Digits are dropped once whole reaches 100000000. Such a value times 100 is already above
        // UINT32_MAX, so the result is the capped maximum either way.
        if (whole < 100000000ULL) whole = whole * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    uint64_t frac = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        int digits = 0;
        for (; i < text.size() && isDigit(text[i]) && digits < 2; ++i, ++digits) {
            frac = frac * 10 + static_cast<uint64_t>(text[i] - '0');
        }
        // A single digit is tenths: "3.5" gives 3 * 100 + 50 = 350, while "3.057" stops after two
        // digits and gives 305.
        if (digits == 1) frac *= 10;
    }
    uint64_t v = whole * 100 + frac;
    *out = v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v);
    return true;
}

bool kelnParsePsService(std::string_view line, KelnPsService* out) {
    std::string_view rest = line;
    nextWord(rest);
    nextWord(rest);
    std::string_view name = nextWord(rest);
    std::string_view cmd = nextWord(rest);
    // The fourth word is empty exactly when the line has fewer than four, so this one test covers
    // all short lines. Words after the fourth are ignored.
    if (cmd.empty()) return false;
    if (cmd == "-sh") cmd = "sh";
    kelnCopy(out->name, sizeof out->name, name);
    kelnCopy(out->command, sizeof out->command, cmd);
    return true;
}

// The markers match anywhere in the name and are case-sensitive. The result points to a string
// literal and must not be freed.
const char* kelnServiceVendor(const char* name) {
    for (const char* own : {"vlx", "tevid", "orud", "oru-"}) {
        if (std::strstr(name, own) != nullptr) return "Vantrel";
    }
    return "VMware";
}

std::vector<std::string> kelnTimestampCandidates(std::string_view command) {
    std::vector<std::string> out;
    if (command.empty()) return out;
    if (command.find('/') != std::string_view::npos) {
        // A relative path is taken from the daemon's working directory, "/".
        out.push_back(command.front() == '/' ? std::string(command) : "/" + std::string(command));
    } else {
        out.push_back("/sbin/" + std::string(command));
    }
    // These four are added for commands with a slash too, so a command that is not empty gives
    // five paths, in the order they are to be tried.
    for (const char* dir : {"/bin/", "/etc/", "/etc/init.d/", "/usr/lib/vmware/openssh/bin/"}) {
        out.push_back(dir + std::string(command));
    }
    return out;
}

bool kelnParseModuleName(std::string_view line, char name[81]) {
    std::string_view w = nextWord(line);
    if (w.empty()) return false;
    kelnCopy(name, 81, w);
    return true;
}

bool kelnParseModuleGet(std::string_view line, char* file, size_t fileLen, char* version,
                        size_t versionLen) {
    // "File:" is looked for first, so a line holding both labels fills only file. A line with
    // neither leaves both buffers as they were.
    line = kelnRTrim(line);
    size_t at = line.find("File:");
    if (at != std::string_view::npos) {
        kelnCopy(file, fileLen, line.substr(at + 5));
        return true;
    }
    at = line.find("Version:");
    if (at != std::string_view::npos) {
        kelnCopy(version, versionLen, line.substr(at + 8));
        return true;
    }
    return false;
}

void kelnPciFunctions(const pci_device_t* devs, int count, const char* module, char out[512]) {
    out[0] = '\0';
    size_t len = 0;
    for (int i = 0; devs != nullptr && i < count; ++i) {
        // The listing's "Module Name" is the driver of a function (driverName holds the
        // revision).
        if (std::strcmp(devs[i].moduleName, module) != 0) continue;
        // The masks hold each part to its printed width, so an entry has 13 characters, such as
        // "0000:03:00:01".
        char addr[64];
        int n = std::snprintf(addr, sizeof addr, "%04x:%02x:%02x:%02x", devs[i].segment & 0xFFFF,
                              devs[i].bus & 0xFF, devs[i].device & 0xFF, devs[i].function & 0xFF);
        size_t need = static_cast<size_t>(n) + (len > 0 ? 1 : 0);
        // Each entry after the first needs 14 characters with its blank. 36 entries take 13 + 35 *
        // 14 = 503, and a 37th would need 517 and ends the loop.
        if (len + need > 511) break;
        if (len > 0) out[len++] = ' ';
        // The zero byte is copied as well, so out is a complete text after each entry; the next
        // one overwrites it with the blank.
        std::memcpy(out + len, addr, static_cast<size_t>(n) + 1);
        len += static_cast<size_t>(n);
    }
}

bool kelnParseLoad(std::string_view line, std::string_view label, uint32_t* out) {
    size_t at = line.find(label);
    if (at == std::string_view::npos) return false;
    std::string_view rest = line.substr(at + label.size());
    // The colon must follow the label directly, so a label "avg" is not satisfied by "avg5: 0.20".
    if (rest.empty() || rest.front() != ':') return false;
    return kelnHundredths(rest.substr(1), out);
}

bool kelnParseEsxtop(std::string_view text, KelnCpuUsage* out) {
    std::string_view heading = takeLine(text);
    std::string_view valueLine = takeLine(text);
    if (valueLine.empty()) return false;
    std::vector<std::string_view> heads = splitCommas(heading);
    std::vector<std::string_view> values = splitCommas(valueLine);
    int proc = findHeading(heads, "% Processor Time");
    int util = findHeading(heads, "% Util Time");
    // The utilisation group must come after the processor-time group, since the CPU count is the
    // distance between them.
    if (proc < 0 || util <= proc) return false;
    // With the groups starting at columns 1 and 6, columns 1 to 4 are CPUs and 5 is the total: 6 -
    // 1 - 1 = 4.
    int cpus = util - proc - 1;  // the column before the utilisation group is the total
    if (cpus > kKelnMaxCpus) cpus = kKelnMaxCpus;
    out->cpuCount = cpus;
    fillGroup(values, proc, cpus, out->procTime);
    fillGroup(values, util, cpus, out->util);
    int core = findHeading(heads, "% Core Util Time");
    // Without a core group coreCount is 0 and coreUtil keeps its old contents, so readers must
    // check coreCount first.
    out->coreCount = core >= 0 ? cpus : 0;
    if (core >= 0) fillGroup(values, core, cpus, out->coreUtil);
    return true;
}

KelnFsColumns kelnParseFsHeading(std::string_view heading) {
    KelnFsColumns c{};
    c.volume = heading.find("Volume");
    c.uuid = heading.find("UUID");
    c.mounted = heading.find("Mounted");
    c.size = heading.find("Size");
    c.free = heading.find("Free");
    // All five headings must be present, and each slice taken by kelnParseFsRow must start before
    // it ends; otherwise ok is false and every row is refused.
    c.ok = c.volume != std::string_view::npos && c.uuid != std::string_view::npos &&
           c.mounted != std::string_view::npos && c.size != std::string_view::npos &&
           c.free != std::string_view::npos && c.volume < c.uuid && c.uuid < c.mounted &&
           c.size < c.free;
    return c;
}

void kelnVolumeCapacity(uint64_t bytes, uint64_t* capacity, char unit[16]) {
    // Exactly 1048576 stays in "Bytes". Above that the shift rounds down, so 3000000 bytes become
    // 2 "MB".
    if (bytes <= 1048576) {
        *capacity = bytes;
        kelnCopy(unit, 16, "Bytes");
    } else {
        *capacity = bytes >> 20;
        kelnCopy(unit, 16, "MB");
    }
}

bool kelnParseFsRow(std::string_view row, const KelnFsColumns& cols, KelnVolume* out) {
    // The volume's index is not set here and stays as the caller left it.
    if (!cols.ok || kelnRTrim(row).size() <= cols.size) return false;
    kelnCopy(out->name, sizeof out->name, kelnRTrim(column(row, cols.volume, cols.uuid)));
    kelnCopy(out->uuid, sizeof out->uuid, kelnRTrim(column(row, cols.uuid, cols.mounted)));
    std::string_view size = lTrim(column(row, cols.size, cols.free));
    uint64_t bytes = 0;
    for (size_t i = 0; i < size.size() && isDigit(size[i]); ++i) {
        // Keeps the multiplication from wrapping: a digit that could pass UINT64_MAX is ignored,
        // as are those after it.
        if (bytes < (UINT64_MAX - 9) / 10)
            bytes = bytes * 10 + static_cast<uint64_t>(size[i] - '0');
    }
    kelnVolumeCapacity(bytes, &out->capacity, out->unit);
    out->lastUtil = -1;
    return true;
}

bool kelnParseDfLine(std::string_view line, int* util, char uuid[64]) {
    std::string_view rest = line;
    std::string_view w[6];
    for (auto& x : w) x = nextWord(rest);
    size_t pct = w[4].find('%');
    // Missing words are empty and so have no "%", which makes short lines fail here. "37%" passes
    // with pct 2 and gives 37; a lone "%" or "-%" fails.
    if (pct == std::string_view::npos || pct == 0 || !isDigit(w[4].front())) return false;
    int v = 0;
    for (size_t i = 0; i < pct && isDigit(w[4][i]) && v < 1000; ++i) v = v * 10 + (w[4][i] - '0');
    *util = v;
    std::string_view trimmed = kelnRTrim(line);
    size_t slash = trimmed.rfind('/');
    // A line without a slash still succeeds, with an empty uuid.
    kelnCopy(uuid, 64,
             slash == std::string_view::npos ? std::string_view() : trimmed.substr(slash + 1));
    return true;
}
