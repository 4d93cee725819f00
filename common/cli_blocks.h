// The block reader for "localcli" listings: a listing is a sequence of blocks, each starting at
// a key line, whose lines are "Key: value" fields:
//
//     0000:00:00.0
//        Address: 0000:00:00.0
//        Vendor ID: 0x8086
//        Device Name: Ice Lake Memory Map/VT-d
//
// A pure parser: text in, blocks out (views into the text, valid while the text is).
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

struct CliField {
    std::string_view key;    // without the blanks before it
    std::string_view value;  // without the blank after the colon and the line end; may be empty
};

class CliBlock {
  public:
    // The block's first line, without blanks around it.
    std::string_view head() const { return head_; }
    const std::vector<CliField>& fields() const { return fields_; }
    // The first field with the key: null when the block has none.
    const CliField* find(std::string_view key) const;
    bool has(std::string_view key) const { return find(key) != nullptr; }
    // The field's value; empty when absent or given without a value.
    std::string_view value(std::string_view key) const;
    // The value as a hexadecimal number ("0x8086", "8086"); fallback when absent or not one.
    long hex(std::string_view key, long fallback = 0) const;
    // The value as a decimal number; fallback when absent or not one.
    long number(std::string_view key, long fallback = 0) const;

    // Used by the reader.
    void clear(std::string_view head) {
        head_ = head;
        fields_.clear();
    }
    void add(CliField f) { fields_.push_back(f); }

  private:
    std::string_view head_;
    std::vector<CliField> fields_;
};

// Splits a listing into blocks and calls each(block) once per block, in order; returns the
// number of blocks. With a startKey, a block starts at each line whose field key is startKey
// (the key line is the block's head and its first field); without one, at each line that
// begins with no blank. Lines before the first block, and lines without ": " (or a final ':'),
// are no fields. Lines longer than lineMax characters are cut there.
size_t cli_blocks(std::string_view listing, std::string_view startKey,
                  const std::function<void(const CliBlock&)>& each, size_t lineMax = 1023);

class HostCmd;

// Runs the listing through the runner: the command's whole output split as cli_blocks does.
// The number of blocks, or -1 when the command did not start or was killed at its deadline (no
// block is given then).
long cli_blocks_run(HostCmd& cmd, std::string_view startKey,
                    const std::function<void(const CliBlock&)>& each, size_t lineMax = 1023);

// One "Key: value" line as a field: false when the line has no colon followed by a blank or
// the line end.
bool cli_field(std::string_view line, CliField* out);
