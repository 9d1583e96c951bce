// What the simulated printer leaves behind for a job, shared by the CUPS
// backend and the printer application's device: the stream, its listing,
// one PNG per panel and a picture of every card side.
#ifndef VORTAN_TOOLS_SIMOUTPUT_H
#define VORTAN_TOOLS_SIMOUTPUT_H

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// "vortansim:/path/prefix" or "vortansim:///path/prefix", optionally
// followed by "?busy=N" (the first N status requests answer "not ready"),
// "?hangup=B" (the printer goes away after B bytes of a job) or both joined
// by "&". hangup stays -1 when not given. "stream-only=1" keeps the stream
// alone, without its listing and pictures (for load and speed runs).
struct SimUri {
    std::string prefix;
    int busy = 0;
    long long hangup = -1;
    bool streamOnly = false;
};
bool ParseUri(const char* uri, SimUri* out);
// A job name or id made safe as part of a file name.
std::string SafeName(std::string name);
// Writes BASE.txt (the decoded listing), BASE-NN-NAME.png for every panel and
// BASE-cardN-front.png / -back.png. Returns whether the stream decoded;
// `error` says why it did not, or what could not be written.
bool WriteJobFiles(const std::string& base, const std::vector<uint8_t>& stream,
                   std::string* decodeError, bool* written);

}  // namespace sim

#endif
