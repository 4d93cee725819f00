// Run-time state of the simulated host: files <root>/simdata/state/<group>/<item> of
// "key=value" lines, changed while the suite runs ("./oru-sim host set ..."). Simulated platform
// backends read them here; every call reads the file again, so a change shows at once.
// On the real host there is no such state: every call fails.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The value of key in the state item group/item, cut to len-1 characters: 0 when found,
// -1 when the item or the key is absent (buf then holds "").
int host_state_get(const char* group, const char* item, const char* key, char* buf, size_t len);

// The items of a group in name order (logs "<item>.log" and hidden files left out): 0, or -1
// when the group has no state (items then empty).
int host_state_items(const char* group, std::vector<std::string>& items);

// The value of key in the "key=value" lines of text, when present.
bool hostStateValue(std::string_view text, std::string_view key, std::string* value);

// A group, item or key name that may be used: letters, digits and "_.:-", not starting with '.'.
bool hostStateName(std::string_view name);
