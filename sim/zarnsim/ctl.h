// The simulator's control protocol, over the Unix stream socket "<root>/simdata/zarnsim.ctl".
//
// Request: u32 little-endian length, then the arguments (command name first), each ended by a
// zero byte. Reply: u32 status, u32 length, then the text. One request per connection; the
// simulator closes the connection after the reply.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Host path of the control socket.
constexpr const char kZarnsimCtlSocket[] = "/simdata/zarnsim.ctl";
constexpr uint32_t kCtlMaxRequest = 1 << 20;

// Status of a reply when the simulator could not be reached.
constexpr int kCtlUnreachable = 3;

std::string encodeCtlRequest(const std::vector<std::string>& args);
// Decodes a complete request payload (without its length word); false when malformed.
bool decodeCtlArgs(const std::string& payload, std::vector<std::string>* args);
std::string encodeCtlReply(int status, const std::string& text);

// Sends one request to the simulator whose control socket is at socketPath, retrying the
// connection for up to waitSeconds. Returns the reply's status (kCtlUnreachable when there was
// no simulator) and its text in *out.
int zarnsimCtl(const std::string& socketPath, const std::vector<std::string>& args,
               std::string* out, double waitSeconds = 0);
