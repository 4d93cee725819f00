// The forward proxy: the agent's AgentX socket, carried to and from the management processor.
#pragma once

#include <cstdint>

constexpr const char kTevidSocket[] = "/opt/orud/sockets/agentx/bmc";
constexpr const char kTevidSocketDir[] = "/opt/orud/sockets/agentx";
constexpr int kTevidBacklog = 5;

// The hello and the farewell on the proxy's channel.
int do_hello_fwd(int fd);  // 0 success, -1 failure
int go_bye_fwd(int fd);    // 0 success, -1 failure, or the count of a short write

// From the processor to the agent: one received packet. Only whole AgentX PDUs with sound
// headers reach the agent; the rest of the packet from the first byte that is none is dropped.
// 1 forwarded or consumed, 0 dropped, -1 the connection failed.
int proxy_bmc(int fd, int conn);
// From the agent to the processor: one receive from the connection, framed by the AgentX
// headers of the stream. The AgentX bytes of the receive go in one carrier packet, an
// EH_ACTION_SEND packet on its own; bytes that cannot be a PDU of the stream are dropped. 1
// carried on, -1 end (a failed send, or a Close-PDU of the agent at a PDU start).
int proxy_socket(int conn, int fd);
// Carries bytes of one receive to the processor (eh: a whole EH_ACTION_SEND packet). type is
// the AgentX type of the PDU the bytes begin with or continue; -1 reads it from byte 1.
// 0 or -1.
int bmc_send(int fd, const uint8_t* buf, int len, bool eh, int type = -1);

// Relays between connection and channel until the connection ends; says farewell and closes
// both. Returns the child's exit status.
int tevid_relay(int conn, int fd);
// Serves one accepted connection in the child: detaches, then tevid_serve. Returns the child's
// exit status.
int tevid_connection(int conn, int listenFd);
// Opens the channel, says hello (service 13, then 0) and relays. Returns the exit status.
int tevid_serve(int conn);

// Creates the socket directory (or the target of the link standing for it) when missing.
void tevid_socket_dir();
// Listens on the agent's socket and forks a child per connection. Returns only on failure.
int tevid_server();
// Supported-server check of the start-up (loads the SMBIOS table), and its release.
bool tevid_server_supported();
void tevid_server_check_done();
// The process entry. Returns the exit status.
int tevid_main();
