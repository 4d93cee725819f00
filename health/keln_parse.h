// Parsers of the host outputs the health-record collectors read: pure functions, text in,
// values out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct pci_device_t;

constexpr int kKelnMaxCpus = 1024;
constexpr size_t kKelnLineMax = 1024;  // lines of up to 1023 characters

// A leading count ("ps | wc -l"): false when the text does not start with a digit.
bool kelnParseCount(std::string_view line, long* out);

// Hundredths of a decimal text "W.FF" (an optional leading quote, then digits, an optional point
// and fraction): W * 100 plus the first two digits after the point (a single digit counts as
// tenths). False when no digit starts it.
bool kelnHundredths(std::string_view text, uint32_t* out);

// One line of "ps -cCu" after its heading: the third word is the service name, the fourth the
// command; a login shell's "-sh" becomes "sh". False with fewer than four words.
struct KelnPsService {
    char name[256];
    char command[256];
};
bool kelnParsePsService(std::string_view line, KelnPsService* out);

// Vendor of a service: "Vantrel" for the maker's own ("vlx", "tevid", "orud", "oru-" in the
// name), else "VMware".
const char* kelnServiceVendor(const char* name);

// The paths whose time stamp stands for a command: the command itself when it holds a "/",
// else "/sbin/<cmd>", then "/bin/", "/etc/", "/etc/init.d/" and "/usr/lib/vmware/openssh/bin/"
// with the command.
std::vector<std::string> kelnTimestampCandidates(std::string_view command);

// First word of a "localcli system module list" data line (at most 80 characters); false for
// an empty line.
bool kelnParseModuleName(std::string_view line, char name[81]);

// One line of "localcli system module get -m NAME" (trailing blanks removed): the text after
// "File:" (leading blanks kept) into file, after "Version:" into version. True when it set one.
bool kelnParseModuleGet(std::string_view line, char* file, size_t fileLen, char* version,
                        size_t versionLen);

// The PCI functions of a module: "%04x:%02x:%02x:%02x" of each device whose module name is
// the module, joined by single blanks, at most 511 characters (an entry that would pass and all
// after it are left out). out holds 512 bytes.
void kelnPciFunctions(const pci_device_t* devs, int count, const char* module, char out[512]);

// One line of "localcli system process stats load get": "<label>: W.FF" in hundredths.
bool kelnParseLoad(std::string_view line, std::string_view label, uint32_t* out);

// esxtop batch output: heading line and value line, comma-separated. The per-CPU groups
// "% Processor Time", "% Util Time" and "% Core Util Time"; the CPU count is the number of
// processor-time columns before the total.
struct KelnCpuUsage {
    int cpuCount;
    int coreCount;
    uint32_t procTime[kKelnMaxCpus];
    uint32_t util[kKelnMaxCpus];
    uint32_t coreUtil[kKelnMaxCpus];
};
// False when the output has no value line or no processor-time group.
bool kelnParseEsxtop(std::string_view text, KelnCpuUsage* out);

// "localcli storage filesystem list": the heading's column starts, then one volume per row.
struct KelnFsColumns {
    size_t volume, uuid, mounted, size, free;
    bool ok;
};
KelnFsColumns kelnParseFsHeading(std::string_view heading);
struct KelnVolume {
    int index;
    uint64_t capacity;
    char unit[16];
    char uuid[64];
    char name[64];
    int lastUtil;  // -1 before the first usage record
};
// A row into name, identifier and capacity (sizes up to 1048576 in "Bytes", larger in "MB").
// False when the row is too short to reach the size column.
bool kelnParseFsRow(std::string_view row, const KelnFsColumns& cols, KelnVolume* out);
// The capacity and unit for a size in bytes.
void kelnVolumeCapacity(uint64_t bytes, uint64_t* capacity, char unit[16]);

// One "df -u" data line: the fifth word's number before "%" (false when it has none) and the
// text after the last "/" of the line, trailing blanks removed.
bool kelnParseDfLine(std::string_view line, int* util, char uuid[64]);

// Copies at most len-1 characters and ends the text.
void kelnCopy(char* dst, size_t len, std::string_view src);
// Text without trailing blanks (spaces, tabs, line ends).
std::string_view kelnRTrim(std::string_view s);
