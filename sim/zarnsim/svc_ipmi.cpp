// Service 1: IPMI requests. The answer carries the request's MPCH header words (length
// updated), NetFN + 1, the same command and LUN, a completion code and the data.
// NetFN 0x36 command 0x02 is the OEM NVRAM access to the processor's variables:
//   data: sub-type (4 read, 5 write), u16 size, name, zero byte, for a write the value
//   answer data: sub-type, status (0, or 0x88 no such variable), u16 size, for a read the value
#include <cstring>

#include "toolkit/support.h"

#include "sim/zarnsim/processor.h"

namespace {

using namespace wire;

constexpr uint8_t kCcOk = 0x00;
constexpr uint8_t kCcInvalidCommand = 0xC1;
constexpr uint8_t kCcBadLength = 0xC7;
constexpr uint8_t kCcInvalidField = 0xCC;
constexpr uint8_t kNvramStatusWriteFailed = 0x8A;
constexpr size_t kMaxAnswerData = sizeof(IpmiAnswer::data);

class IpmiService : public Service {
  public:
    using Service::Service;

    void packet(int chan, const Packet& pkt) override {
        const uint16_t reqLen = pkt.hdr.pktsize;
        // The length in the header rules, but must lie within what arrived: 14 claimed in a
        // 12-byte packet is refused, while 10 claimed in 12 is accepted and the last two bytes are
        // ignored.
        if (pkt.len < kIpmiRequestHeader || reqLen < kIpmiRequestHeader || reqLen > pkt.len) {
            proc_.log("channel %d: ipmi: malformed request (%zu bytes, PktLen %u)", chan, pkt.len,
                      reqLen);
            proc_.sendError(chan, pkt.hdr, kSimErrMalformed);
            return;
        }
        ++requests_;
        lastSeq_ = pkt.hdr.seqno;
        // The byte after the 8-byte MPCH header holds NetFN in its upper six bits and LUN in the
        // lower two: 0xD8 is NetFN 0x36, LUN 0.
        const uint8_t netfn = pkt.data[8] >> 2;
        const uint8_t lun = pkt.data[8] & 3;
        const uint8_t command = pkt.data[9];

        std::vector<uint8_t> answer;
        // Stands unless a command below is recognised, so an unknown one is answered with this
        // code and no data.
        uint8_t cc = kCcInvalidCommand;
        if (netfn == kIpmiNetFnOem && command == kIpmiCmdNvramAccess) {
            cc = nvramAccess(chan, pkt.data + kIpmiRequestHeader, reqLen - kIpmiRequestHeader,
                             &answer);
        } else {
            proc_.log("channel %d: ipmi: no command NetFN 0x%02x cmd 0x%02x", chan, netfn, command);
        }
        long arg = 0;
        // Taken after the command has run, so a write has already reached the variables whatever
        // code is reported.
        if (proc_.takeFault("ipmi-cc", &arg, pkt.hdr.svc)) cc = static_cast<uint8_t>(arg);
        send(chan, pkt.hdr, netfn, lun, command, cc, answer);
    }

    void status(std::string& out) const override {
        out += "ipmi.requests " + std::to_string(requests_) + "\n";
        out += "ipmi.last_seq " + std::to_string(lastSeq_) + "\n";
    }

  private:
    void send(int chan, const ChanHeader& req, uint8_t netfn, uint8_t lun, uint8_t command,
              uint8_t cc, const std::vector<uint8_t>& data) {
        IpmiAnswer r{};
        const size_t n = std::min(data.size(), kMaxAnswerData);
        const size_t len = offsetof(IpmiAnswer, data) + n;
        uint16_t seq = req.seqno;
        uint8_t answerNetfn = static_cast<uint8_t>((netfn + 1) & 0x3F);
        if (proc_.takeFault("ipmi-seq", nullptr, req.svc)) ++seq;
        if (proc_.takeFault("ipmi-netfn", nullptr, req.svc)) answerNetfn = netfn;
        if (proc_.takeFault("ipmi-cmd", nullptr, req.svc))
            command = static_cast<uint8_t>(command ^ 0xFF);
        r.hdr = {static_cast<uint16_t>(len), seq, req.cmdno, req.svc};
        r.netfnLun = static_cast<uint8_t>(answerNetfn << 2 | lun);
        r.command = command;
        r.completionCode = cc;
        if (n > 0) std::memcpy(r.data, data.data(), n);
        proc_.send(chan, &r, len);
    }

    // Handles one NVRAM access; fills the answer data and returns the completion code.
    uint8_t nvramAccess(int chan, const uint8_t* d, size_t len, std::vector<uint8_t>* answer) {
        // Sub-type and size take three bytes. With exactly three the search for the name's zero
        // byte covers nothing and also ends in a length error.
        if (len < 3) return kCcBadLength;
        const uint8_t subType = d[0];
        const uint16_t size = le16_get(d + 1);
        const uint8_t* nameStart = d + 3;
        const uint8_t* end = d + len;
        const uint8_t* nul =
            static_cast<const uint8_t*>(std::memchr(nameStart, 0, end - nameStart));
        if (nul == nullptr) return kCcBadLength;
        const std::string name(nameStart, nul);
        if (!validVarName(name)) return kCcInvalidField;

        uint8_t status = 0;
        uint16_t answerSize = 0;
        const VarValue* value = nullptr;
        // A read ignores the request's size field; the answer carries the variable's own size.
        if (subType == kNvramSubTypeRead) {
            value = proc_.nvram().get(name);
            if (value == nullptr) {
                status = kNvramStatusNoVariable;
                proc_.log("channel %d: nvram read %s: no such variable", chan, name.c_str());
            } else {
                answerSize = static_cast<uint16_t>(value->size());
                proc_.log("channel %d: nvram read %s = %s", chan, name.c_str(),
                          hexText(*value).c_str());
            }
        } else if (subType == kNvramSubTypeWrite) {
            const uint8_t* data = nul + 1;
            // The value must be present in full, and must leave room for the 4-byte answer header
            // so that a later read can return it in one response. Bytes beyond size are ignored.
            if (static_cast<size_t>(end - data) < size || size > kMaxAnswerData - 4) {
                return kCcBadLength;
            }
            std::string error;
            if (!proc_.nvram().set(name, VarValue(data, data + size), &error)) {
                proc_.log("channel %d: nvram write %s: %s", chan, name.c_str(), error.c_str());
                // A refused write is told in the status byte; the completion code stays kCcOk,
                // because the command itself was carried out.
                status = kNvramStatusWriteFailed;
            } else {
                proc_.log("channel %d: nvram write %s = %s", chan, name.c_str(),
                          hexText(*proc_.nvram().get(name)).c_str());
            }
            answerSize = size;
        } else {
            return kCcInvalidField;
        }
        long arg = 0;
        // Replaces just the reported status, after the access is done. On a read, a nonzero value
        // also keeps the variable's bytes out of the answer, though the size stays.
        if (proc_.takeFault("nvram-status", &arg, kMpchSvcIpmi)) status = static_cast<uint8_t>(arg);

        // The two zeros are filled with the size next. Reading a 3-byte value gives 4, 0, 3, 0 and
        // then the value, 7 bytes in all.
        answer->assign({subType, status, 0, 0});
        le16_put(answer->data() + 2, static_cast<uint16_t>(answerSize));
        if (status == 0 && value != nullptr)
            answer->insert(answer->end(), value->begin(), value->end());
        return kCcOk;
    }

    // Counts well-formed requests only, unknown commands included; malformed ones return before
    // it.
    unsigned long requests_ = 0;
    unsigned lastSeq_ = 0;
};

}  // namespace

std::unique_ptr<Service> makeIpmiService(Processor& proc) {
    return std::make_unique<IpmiService>(proc);
}
