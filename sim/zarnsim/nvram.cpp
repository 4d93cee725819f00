/*
 * Keeps the variables in a sorted map and mirrors them to a text file. load() fills the map from
 * the file; set(), erase() and replaceAll() change the map first, then call save() to write all of
 * it, and put the old map back if that fails. With an empty directory load() reports no file and
 * save() succeeds without writing.
 */
#include "sim/zarnsim/nvram.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

bool NvramStore::load(std::string* error) {
    vars_.clear();
    if (dir_.empty()) return false;
    std::ifstream in(file());
    if (!in) return false;
    std::string line;
    int lineNo = 0;
    // Blank lines are passed over silently, while a bad line is reported with its number and the
    // rest still loads. If a name occurs twice, the later line wins.
    while (std::getline(in, line)) {
        ++lineNo;
        std::istringstream words(line);
        std::string name, hex, extra;
        if (!(words >> name)) continue;
        words >> hex;
        VarValue value;
        std::string why;
        // A third word on the line makes it malformed.
        if ((words >> extra) || !validVarName(name) || !parseVarValue("hex:" + hex, &value, &why)) {
            if (error != nullptr)
                *error += file() + ": line " + std::to_string(lineNo) + " skipped\n";
            continue;
        }
        vars_[name] = std::move(value);
    }
    return true;
}

const VarValue* NvramStore::get(const std::string& name) const {
    auto it = vars_.find(name);
    return it == vars_.end() ? nullptr : &it->second;
}

// A change that cannot be saved is undone, so a failed write leaves the variables as they were.
bool NvramStore::set(const std::string& name, VarValue value, std::string* error) {
    std::map<std::string, VarValue> before = vars_;
    vars_[name] = std::move(value);
    if (save(error)) return true;
    vars_ = std::move(before);
    return false;
}

bool NvramStore::erase(const std::string& name, std::string* error) {
    std::map<std::string, VarValue> before = vars_;
    // Erasing an absent name counts as success and writes nothing.
    if (vars_.erase(name) == 0) return true;
    if (save(error)) return true;
    vars_ = std::move(before);
    return false;
}

bool NvramStore::replaceAll(std::map<std::string, VarValue> vars, std::string* error) {
    std::map<std::string, VarValue> before = std::move(vars_);
    vars_ = std::move(vars);
    if (save(error)) return true;
    vars_ = std::move(before);
    return false;
}

bool NvramStore::save(std::string* error) const {
    if (dir_.empty()) return true;
    std::string text;
    for (const auto& [name, value] : vars_) text += name + " " + hexText(value) + "\n";
    // The new file lies in the same directory, so the rename replaces the old one in a single step
    // and a reader sees either the old or the new content.
    const std::string tmp = file() + ".new";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // The data is flushed to disk before the rename, so that the name does not come to refer to
    // content not yet written.
    ok = fd >= 0 && fsync(fd) == 0 && ok;
    if (fd >= 0) close(fd);
    ok = ok && std::rename(tmp.c_str(), file().c_str()) == 0;
    if (!ok && error != nullptr) *error = "cannot write " + file();
    return ok;
}
