// The proxy service of the simulated processor (service 13; a proxy whose hello on 13 went
// unanswered talks on service 0, whose service hands these commands over).
#pragma once

#include <cstdint>

constexpr uint16_t kSimSvcProxy = 13;

// True for the command numbers of the proxy service.
bool proxyCommand(uint16_t cmdno);
