// Host listings as the NIC group reads them: the output of one host command as the pieces a
// 1024-byte line reader returns (a longer line arrives in several pieces), and the word and
// number readers the parsers share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using NicLines = std::vector<std::string>;

// Splits text into the pieces fgets() with a 1024-byte buffer would return.
NicLines nicSplitLines(std::string_view text);

// Runs a fixed command text of the suite and collects its output. -1 when it cannot be started.
// While a NicListingSession is open, each command text runs once and later calls get the same
// output, so one refresh of the NIC state reads one consistent set of listings.
int nicRunListing(const char* cmd, NicLines& out);

class NicListingSession {
  public:
    NicListingSession();
    ~NicListingSession();
    NicListingSession(const NicListingSession&) = delete;
    NicListingSession& operator=(const NicListingSession&) = delete;

  private:
    bool outer_;
};

// The first number of a "| wc -l" output; 0 when there is none.
long nicFirstNumber(const NicLines& lines);

// Takes the next whitespace-delimited word off the front of text ("" at the end).
std::string_view nicNextWord(std::string_view& text);

// Copies a word into a buffer of size bytes, cut to size - 1 characters.
void nicCopy(char* dst, size_t size, std::string_view src);

// Reads "%d.%d.%d.%d" into a 32-bit value whose bytes are the octets in written order.
// False when the text does not start with four numbers.
bool nicParseIpv4(std::string_view text, uint32_t* out);
