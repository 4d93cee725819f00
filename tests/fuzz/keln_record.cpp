// Fuzz target of the health-log records: the blob packing, the simulated processor's record
// store and its decoding dump, and the parsers of the host outputs the collectors read.
// Input byte 0: even, a record: byte 1 the record code, byte 2 the data size of a packed blob,
// the rest its data and zero-separated texts, also logged as a raw blob; odd, the rest is host
// output text given to every parser.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "health/keln_parse.h"
#include "health/keln_proto.h"
#include "sim/zarnsim/processor.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace {

// Stands in for the channel to the processor: it keeps the latest packet sent, so an answer must
// be read with answerWord before the next request replaces it. A packet over the channel's limit
// ends the run.
class AnswerIo : public ChannelIo {
  public:
    bool sendPacket(int, const uint8_t* data, size_t len) override {
        if (len > wire::kZarnioMaxPacket) std::abort();
        last.assign(data, data + len);
        return true;
    }
    bool channelHeld(int) const override { return true; }
    void closeAllChannels() override {}
    std::vector<uint8_t> last;
};

// Reads the 32-bit word at byte off of the latest answer. An answer too short to hold it gives
// 0xFFFFFFFF, which the callers' cast to int turns into handle -1; a 12-byte answer, for instance,
// has a word at 8 but none at 12.
uint32_t answerWord(const AnswerIo& io, size_t off) {
    return io.last.size() >= off + 4 ? kelnGet32(io.last.data() + off) : 0xFFFFFFFF;
}

void send(Processor& proc, const KelnRequest& r, size_t len = kKelnPacketSize) {
    proc.packet(0, r.bytes, len);
}

// Takes a fresh processor through the feeder's sequence: class, two feeders, descriptors, status
// code, then data. Each step uses handles from earlier answers, so the order matters. No request's
// outcome is checked; the run fails on an oversized packet or blob, a failed start or an empty
// dump.
void record(const uint8_t* data, size_t size) {
    Processor proc(SimConfig{}, "", nullptr, nullptr);
    std::string error;
    if (!proc.start(&error)) std::abort();
    AnswerIo io;
    proc.setIo(&io);
    send(proc, kelnClassAllocRequest(1, kKelnClassName), kKelnClassAllocSize);
    const int cls = static_cast<int>(answerWord(io, 8));
    send(proc, kelnRegisterRequest(2, kKelnFeederName, cls, 0, KELN_MAX_BLOB_SIZE, nullptr));
    const int main = static_cast<int>(answerWord(io, 12));
    const uint32_t count = 4;
    send(proc, kelnRegisterRequest(3, kKelnFeederName, cls, kKelnArrayFeederFlags | kKelnArrayBit,
                                   kKelnArrayElementSize, &count));
    const int array = static_cast<int>(answerWord(io, 12));
    char used[32], util[32];
    kelnProcessorFields(used, util);
    for (int i = 0; i < kKelnCodeCount; ++i) {
        const KelnCodeDef& d = kKelnCodes[i];
        // Each code is described on the feeder that will log it, the same choice made below for
        // the code under test.
        int h = kelnArrayCode(d.code) ? array : main;
        send(proc, kelnDescriptorRequest(4, h, kKelnSubCode, kelnCodeDescriptor(d, cls)));
        for (int f = 0; f < d.fieldCount; ++f) {
            // A code without a field table takes the names built by kelnProcessorFields: field 0
            // is used, any later one util.
            const KelnFieldDef x =
                d.fields != nullptr ? d.fields[f] : KelnFieldDef{f == 0 ? used : util, 2, 4};
            send(proc,
                 kelnDescriptorRequest(5, h, kKelnSubField,
                                       kelnFieldDescriptor(d, cls, f, x.name, x.type, x.size)));
        }
    }
    const int code = size > 1 ? data[1] : 0;
    const bool toArray = kelnArrayCode(code);
    send(proc, kelnSetCodeRequest(6, toArray ? array : main, code));

    // The raw bytes as a blob, then the same bytes packed as data part and texts.
    const uint8_t* rest = size > 3 ? data + 3 : data;
    // With three bytes or fewer there is no data: rest is still a valid pointer, but its length is
    // 0.
    size_t restLen = size > 3 ? size - 3 : 0;
    send(proc, kelnLogDataRequest(7, toArray, toArray ? array : main, rest,
                                  std::min(restLen, kKelnMaxPacketBlob)));
    // The size byte counts groups of four and is capped by what is left: 4 with 26 bytes left
    // gives 16 data bytes and 10 of text.
    int dataSize = size > 2 ? std::min<int>(data[2] * 4, static_cast<int>(restLen)) : 0;
    std::string textPart(reinterpret_cast<const char*>(rest) + dataSize, restLen - dataSize);
    std::vector<std::string> parts;
    // The <= lets the pass at the very end run, so empty texts count: "a\0" gives "a" and "", and
    // no text at all gives one empty string. At most 64 are kept.
    for (size_t at = 0; at <= textPart.size() && parts.size() < 64;) {
        size_t z = textPart.find('\0', at);
        if (z == std::string::npos) z = textPart.size();
        parts.push_back(textPart.substr(at, z - at));
        at = z + 1;
    }
    // These pointers refer into parts, which must not change until the blob is packed. The closing
    // null marks the end, as no count is passed.
    std::vector<const char*> texts;
    for (const std::string& p : parts) texts.push_back(p.c_str());
    texts.push_back(nullptr);
    uint8_t blob[KELN_MAX_BLOB_SIZE];
    int n = kelnPackBlob(rest, dataSize, texts.data(), blob);
    if (n > KELN_MAX_BLOB_SIZE) std::abort();
    // A negative result means there is no packed blob, so nothing is logged for it.
    if (n >= 0) send(proc, kelnLogDataRequest(8, toArray, toArray ? array : main, blob, n));
    // A packet cut short anywhere.
    if (size > 4) {
        KelnRequest cut = kelnLogDataRequest(9, false, main, rest, restLen);
        // Byte 3 serves twice, as the first data byte and as the cut length; 0 sends an empty
        // packet.
        proc.packet(0, cut.bytes, std::min<size_t>(data[3], kKelnPacketSize));
    }
    std::string dump = proc.control({"keln-dump"}).out;
    if (dump.empty()) std::abort();
    // Locals are destroyed in reverse order, io before proc, so the services are stopped while io
    // still exists.
    proc.stopServices();
}

// Gives the whole text to the esxtop parser, then each line to all the line parsers. Apart from
// the CPU count's range, results are ignored: the parsers only have to survive the input.
void hostText(std::string_view text) {
    auto usage = std::make_unique<KelnCpuUsage>();
    if (kelnParseEsxtop(text, usage.get()) &&
        (usage->cpuCount < 0 || usage->cpuCount > kKelnMaxCpus)) {
        std::abort();
    }
    KelnFsColumns cols{};
    bool first = true;
    for (size_t at = 0; at < text.size();) {
        size_t e = text.find('\n', at);
        if (e == std::string_view::npos) e = text.size();
        // An overlong line is cut to kKelnLineMax - 1 characters and its tail skipped, since the
        // next line starts after the line end found above.
        std::string_view line = text.substr(at, std::min<size_t>(e - at, kKelnLineMax - 1));
        at = e + 1;
        // The first line sets the columns for every row, itself included.
        if (first) cols = kelnParseFsHeading(line);
        first = false;
        KelnVolume v{};
        kelnParseFsRow(line, cols, &v);
        int util = 0;
        // No size is passed along with uuid, nor with name below, so these lengths must fit what
        // the parsers write.
        char uuid[64];
        kelnParseDfLine(line, &util, uuid);
        KelnPsService s{};
        kelnParsePsService(line, &s);
        char file[512], version[128], name[81];
        kelnParseModuleGet(line, file, sizeof file, version, sizeof version);
        kelnParseModuleName(line, name);
        uint32_t load = 0;
        kelnParseLoad(line, "Load 1 Minute", &load);
        long n = 0;
        kelnParseCount(line, &n);
        kelnTimestampCandidates(line);
    }
}

std::vector<uint8_t> seed(uint8_t mode, const std::string& text) {
    std::vector<uint8_t> v{mode};
    v.insert(v.end(), text.begin(), text.end());
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // hostText gets the input without its mode byte, while record gets all of it and counts its
    // offsets from that byte.
    if (data[0] & 1) {
        hostText(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    } else {
        record(data, size);
    }
    return 0;
}

// The record seeds give explicit lengths because a zero byte would otherwise end the string. The
// mode byte comes first, so "\x03\x04\x30" means code 3, size byte 4 and a first data byte of
// 0x30.
std::vector<std::vector<uint8_t>> fuzzSeeds() {
    return {
        seed(0, std::string("\x06\x00\x20", 3) +
                    std::string("\x01\x00hostd\0hostd\0N/A\0\0VMware\0\0", 28)),
        seed(0, std::string("\x03\x04\x30", 3) + std::string(14, '\x05') + "VMware ESXi"),
        seed(0, std::string("\x0d\x02\x10", 3) + std::string(32, '\x11')),
        seed(0, std::string("\x16\x11\x08", 3) + std::string(65, 'u')),
        seed(1,
             "\"(PDH-CSV 4.0)\",\"\\\\h\\Physical Cpu(0)\\% Processor Time\",\"\\\\h\\Physical "
             "Cpu(_Total)\\% Processor Time\",\"\\\\h\\Physical Cpu(0)\\% Util Time\"\r\n"
             "\"x\",\"12.34\",\"1\",\"2.5\"\r\n"),
        seed(1,
             "Mount Point  Volume Name  UUID   Mounted  Type  Size   Free\n"
             "-----------  -----------  -----  -------  ----  -----  ----\n"
             "/vmfs/v/a    ds1          a-b       true  vfat    512     0\n"
             "VMFS-6 100 10 90 10% /vmfs/volumes/a-b\n"
             "2102033 2102033 sh -sh\n   Module File: /x\n   Load 1 Minute: 0.07\n"),
    };
}
