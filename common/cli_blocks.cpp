#include "common/cli_blocks.h"

#include <string>

#include "toolkit/support.h"
#include "platform/command.h"

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

// Takes the next line off the front of text (without its line end).
std::string_view nextLine(std::string_view& text) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return line;
}

}  // namespace

bool cli_field(std::string_view line, CliField* out) {
    std::string_view s = trim(line);
    // The first colon followed by a blank splits the line, so "Address: 0000:00:00.0" keeps the
    // colons of its value, and a bare "0000:00:00.0" is no field.
    size_t colon = s.find(": ");
    if (colon == std::string_view::npos) {
        if (s.empty() || s.back() != ':') return false;
        colon = s.size() - 1;
    }
    out->key = trim(s.substr(0, colon));
    // With a final ':' nothing follows the colon, and substr(colon + 2) would start past the end
    // and throw.
    out->value = colon + 1 < s.size() ? trim(s.substr(colon + 2)) : std::string_view();
    return !out->key.empty();
}

const CliField* CliBlock::find(std::string_view key) const {
    for (const CliField& f : fields_) {
        if (f.key == key) return &f;
    }
    return nullptr;
}

std::string_view CliBlock::value(std::string_view key) const {
    const CliField* f = find(key);
    return f != nullptr ? f->value : std::string_view();
}

long CliBlock::hex(std::string_view key, long fallback) const {
    long v = fallback;
    const CliField* f = find(key);
    // A failed parse returns fallback itself, whatever oru_parse may have left in v.
    if (f == nullptr || !oru_parse(f->value, v, 16)) return fallback;
    return v;
}

long CliBlock::number(std::string_view key, long fallback) const {
    long v = fallback;
    const CliField* f = find(key);
    if (f == nullptr || !oru_parse(f->value, v, 10)) return fallback;
    return v;
}

size_t cli_blocks(std::string_view listing, std::string_view startKey,
                  const std::function<void(const CliBlock&)>& each, size_t lineMax) {
    CliBlock block;
    bool open = false;
    size_t count = 0;
    // Called at each new start and once after the loop, since the last block has no following
    // start line to end it. The callback must copy what it keeps of the block object, which is
    // cleared for the next one.
    auto finish = [&]() {
        if (!open) return;
        each(block);
        ++count;
    };
    while (!listing.empty()) {
        std::string_view line = nextLine(listing);
        if (line.size() > lineMax) line = line.substr(0, lineMax);
        CliField f;
        bool isField = cli_field(line, &f);
        // The trim test rejects a line holding just '\r', which begins with no blank and is still
        // empty.
        bool starts = startKey.empty() ? !line.empty() && line[0] != ' ' && line[0] != '\t' &&
                                             !trim(line).empty()
                                       : isField && f.key == startKey;
        if (starts) {
            finish();
            block.clear(trim(line));
            open = true;
            if (!startKey.empty()) block.add(f);
            continue;
        }
        if (open && isField) block.add(f);
    }
    finish();
    return count;
}

long cli_blocks_run(HostCmd& cmd, std::string_view startKey,
                    const std::function<void(const CliBlock&)>& each, size_t lineMax) {
    // The views of the blocks point into this local string, so they are dead once the function
    // returns.
    std::string out;
    if (!cmd.ok() || !cmd.readAll(&out)) return -1;
    return static_cast<long>(cli_blocks(out, startKey, each, lineMax));
}
