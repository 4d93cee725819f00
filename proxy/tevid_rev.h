// The reverse proxy: notifications from the management processor's reverse channel and from the
// agent's socket, re-sent as SNMPv1 traps to the host's trap targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr const char kTevidRevSocket[] = "/opt/orud/sockets/agentx/tevid";
constexpr const char kTevidRevIpv4File[] = "/opt/orud/tmp/ipv4.txt";
constexpr int kTevidRevBacklog = 5;
constexpr int kRevAnswerMax = 4084;  // bytes read for an answer to a reverse hello

// The handshake on the reverse channel. 0 done; -1 when three attempts failed (the channel is
// then closed).
int do_hello_rev(int fd);
// The connect request; its outcome is logged only. Returns 0 when answered, -1 otherwise.
int do_connect_rev(int fd);
// The farewell; closes the channel. 0, -1 or the count of a short write.
int go_bye_rev(int fd);

// One packet from the processor: 0 handled, 1 the processor has reset, -1 a trap could not be
// sent.
int proxy_bmc_trap(int fd);

// One receive from the agent's connection. 0 handled or the agent closed (*closed set), -1
// failure. Complete Notify copies are handled one by one; an incomplete one waits in the
// connection's buffer for the rest of its bytes.
int proxy_orud_trap(int conn, bool* closed = nullptr);
// Forgets the bytes of an incomplete Notify copy (a new connection).
void proxy_orud_reset();

// The relay on an open, connected channel until it is closed (reset notification, hang-up).
// Returns 0 when the channel was closed, 1 when the channel-side stop file ended it.
int tevid_rev_relay(int fd);
// The channel loop: open, hello, connect, relay, again. Returns the exit status (through the
// channel-side stop file).
int tevid_rev_channel_loop();
// The socket server of the forked child. Returns the child's exit status.
int tevid_rev_socket_server();
// The process entry. Returns the exit status.
int tevid_rev_main();

// The listening socket of the agent's Notify copies: -1 on failure (traced).
int tevid_rev_listen();
// Serves one accepted connection until the agent hangs up (0) or the stop file is found (1).
int tevid_rev_serve(int conn);
