// The site address (the update server's base address) and the blocking fetch that probes
// the server and brings the self-update version file.
#pragma once
#include <string>

namespace quelta {

class Http_Transfer;

inline constexpr const char* kServerFileName = "server.dat";
inline constexpr const char* kVersionFileName = "filever.dat";

// Copies the first line of server.dat (install folder), trimmed, into [userinfo] sitename.
// A missing or empty file keeps the stored address.
void Site_Load();

// One GET of url with the transfer; true when the server answered status 200.
// mode "1": probe only. mode "2": also save the body as filever.dat in the install folder,
// only when Content-Length is present and not 0; a body that does not arrive whole is not
// kept. Clears the download stop flag at its start and sets it at its end; setting the
// flag from outside ends the fetch at once. Every wait is bounded by the transfer's idle
// limit (30 s without data).
bool Url_Fetch(const std::string& url, Http_Transfer& transfer, const std::string& mode);

// True when the last Url_Fetch was ended by the stop flag set from outside.
bool Url_Fetch_Stopped();

// Probes the site address's /fwdrv/check.dat; the internet flag takes the result.
void Net_Check(Http_Transfer& transfer);

}  // namespace quelta
