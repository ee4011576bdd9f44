// The site address (the update server's base address) and the blocking fetch that probes
// the server and brings the self-update version file.
#pragma once
#include <string>

namespace quelta {

class Http_Transfer;
struct Agent_State;
namespace platform {
class Event_Flag;
}

inline constexpr const char* kServerFileName = "server.dat";
inline constexpr const char* kVersionFileName = "filever.dat";

// Copies the first line of server.dat (install folder), trimmed, into [userinfo] sitename.
// A missing or empty file keeps the stored address.
void Site_Load();

// What Url_Fetch should do besides asking: only probe, or also save the version file.
enum class Fetch_Mode { Probe, Save_Version };

struct Url_Fetch_Result {
  bool ok = false;       // the server answered status 200
  bool stopped = false;  // the stop flag, set from outside, ended the fetch
};

// One GET of url with the transfer. Save_Version also saves the body as filever.dat in the
// install folder, only when Content-Length is present and not 0; a body that does not
// arrive whole is not kept. Clears the stop flag at its start and sets it at its end;
// setting the flag from outside ends the fetch at once. Every wait is bounded by the
// transfer's idle limit (30 s without data).
Url_Fetch_Result Url_Fetch(const std::string& url, Http_Transfer& transfer, Fetch_Mode mode,
                           platform::Event_Flag& stop);

// Probes the site address's /fwdrv/check.dat; the internet flag takes the result.
Url_Fetch_Result Net_Check(Agent_State& agent, Http_Transfer& transfer);

}  // namespace quelta
