// The proxy service of the simulated processor (service 13; a proxy whose hello on 13 went
// unanswered talks on service 0, whose service hands these commands over).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint16_t kSimSvcProxy = 13;

// True for the command numbers of the proxy service.
bool proxyCommand(uint16_t cmdno);

// Length of the AgentX PDU at the start of a stream of n bytes: its 20-byte header and the
// payload length the header gives, in the byte order its flags name. 0 while the PDU is
// incomplete, -1 when the header announces more than 1 MiB (a broken stream).
long agentxPduLength(const uint8_t* p, size_t n);
