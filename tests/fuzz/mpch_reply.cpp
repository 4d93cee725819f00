// Fuzz target: the channel library's handling of the processor's replies.
// Input: byte 0 selects the operation, byte 1 its size parameter, the rest is the reply packet
// the processor sends. A reply whose sequence word is 1..64 is made to match the request.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/mpch.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace {

struct Pair {
    int fds[2] = {-1, -1};
    Pair() {
        if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0) std::abort();
        // Room for one request and one reply of any size the target sends.
        int size = 64 * 1024;
        setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        // A retried exchange finds no second reply: fail instead of waiting.
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
    }
    ~Pair() {
        close(fds[0]);
        close(fds[1]);
    }
};

std::vector<uint8_t> seed(uint8_t op, uint8_t size, std::vector<uint8_t> reply) {
    reply.insert(reply.begin(), {op, size});
    return reply;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 2 + 8192) return 0;
    const uint8_t op = data[0] % 5;
    const uint8_t param = data[1];
    const uint8_t* reply = data + 2;
    const size_t replyLen = size - 2;

    Pair p;
    if (send(p.fds[1], reply, replyLen, MSG_DONTWAIT) != static_cast<ssize_t>(replyLen)) return 0;
    msg_seqno = 0;
    if (replyLen >= 4) {
        uint16_t seq;
        std::memcpy(&seq, reply + 2, 2);
        if (seq >= 1 && seq <= 64) msg_seqno = seq - 1;
    }

    // Buffers of exactly the sizes given to the library, so that any overrun is caught.
    switch (op) {
        case 0: {
            std::vector<uint8_t> resp(param);
            const uint8_t reqData[4] = {4, 4, 0, 0};
            uint16_t replySize = 0;
            uint8_t cc = 0;
            KCS_REQPKT req{0x36, 2, reqData, sizeof reqData, resp.data(), param, &replySize, &cc};
            OsKcsExecCmd_MPCH(p.fds[0], &req);
            break;
        }
        case 1: {
            std::vector<unsigned char> value(param);
            unsigned char status = 0;
            unsigned long len = 0;
            if (OsGetEV(p.fds[0], trapIntervalEV, value.data(), param, &status, &len) == 0 &&
                len > param) {
                std::abort();
            }
            break;
        }
        case 2: {
            std::vector<unsigned char> value(param, 0x5A);
            unsigned char status = 0;
            OsSetEV(p.fds[0], kelnVolUsgEV, value.data(), param, &status);
            break;
        }
        case 3: {
            std::vector<uint8_t> buf(param * 17u);
            zarnio_read(p.fds[0], buf.data(), static_cast<int>(buf.size()));
            break;
        }
        default: {
            pkt_hdr req{};
            std::vector<uint8_t> out(param * 3u);
            int len = -1;
            if (getResponse(p.fds[0], param, &req, sizeof req, out.data(), out.size(), &len) == 0 &&
                static_cast<size_t>(len) != std::min<size_t>(replyLen, kZarnioMaxPacket)) {
                std::abort();
            }
        }
    }
    return 0;
}

std::vector<std::vector<uint8_t>> fuzzSeeds() {
    const std::vector<uint8_t> ipmiOk = {15, 0, 1, 0, 0, 0, 1, 0, 0xDC, 2, 0, 4, 0, 4, 0};
    std::vector<uint8_t> ipmiValue = ipmiOk;
    ipmiValue.insert(ipmiValue.end(), {1, 2, 3, 4});
    ipmiValue[0] = static_cast<uint8_t>(ipmiValue.size());
    return {
        seed(0, 8, ipmiOk),
        seed(1, 4, ipmiValue),
        seed(1, 2, {15, 0, 1, 0, 0, 0, 1, 0, 0xDC, 2, 0, 4, 0x88, 0, 0}),
        seed(2, 4, {15, 0, 1, 0, 0, 0, 1, 0, 0xDC, 2, 0, 5, 0, 4, 0}),
        seed(3, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}),
        seed(4, 0x32, std::vector<uint8_t>(276, 1)),
        seed(0, 200, std::vector<uint8_t>(600, 0xDC)),
    };
}
