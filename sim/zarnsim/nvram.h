// The processor's non-volatile variables, kept in a file of the state directory
// ("<state>/nvram", one "NAME HEX" line per variable) and rewritten after every change.
#pragma once

#include <map>
#include <string>

#include "sim/zarnsim/config.h"

class NvramStore {
  public:
    // An empty directory keeps the variables in memory only.
    explicit NvramStore(std::string dir = {}) : dir_(std::move(dir)) {}

    // Loads the file; true when it existed (false leaves the store empty). Malformed lines
    // are skipped and reported in *error.
    bool load(std::string* error);

    const VarValue* get(const std::string& name) const;
    // Stores and persists (a new file written whole, then renamed over the old one); false with
    // *error when the file cannot be written, the variables left as they were.
    bool set(const std::string& name, VarValue value, std::string* error);
    bool erase(const std::string& name, std::string* error);
    // Replaces every variable and persists.
    bool replaceAll(std::map<std::string, VarValue> vars, std::string* error);
    const std::map<std::string, VarValue>& all() const { return vars_; }

  private:
    bool save(std::string* error) const;
    std::string file() const { return dir_ + "/nvram"; }

    std::string dir_;
    std::map<std::string, VarValue> vars_;
};
