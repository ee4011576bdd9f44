// Which metadata replies the programs accept. An installation that holds the maker's public
// key (trusted.keys in the install folder, one base64 key per line, up to two so a key can be
// rolled over) accepts a catalogue, version file or manifest only when it is signed by one of
// them; an installation without the file accepts every reply, as it always did.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/program_context.h"
#include "common/signature.h"

namespace quelta {

inline constexpr const char* kTrustedKeysName = "trusted.keys";
inline constexpr size_t kTrustedKeysHeld = 2;
// A signed reply is read whole to be checked; no metadata of ours comes near this.
inline constexpr long long kSignedBodyLimit = 4LL << 20;

// True when the install folder holds a trusted.keys file: from then on metadata must be signed
// and everything run or placed must match a digest from it.
bool Keys_Installed(const Program_Context& ctx);
// The readable keys of the first kTrustedKeysHeld lines of trusted.keys.
std::vector<Public_Key> Trusted_Keys(const Program_Context& ctx);

// The request target (path and query, percent-encoded) a request to url sends.
std::string Request_Target(const std::string& url);

// True without installed keys; else only when signature (the header's value) is an installed
// key's over url's target and body. A refusal is logged in one line.
bool Reply_Trusted(const Program_Context& ctx, const std::string& url, std::string_view body,
                   const std::string& signature);
// The same for a reply saved in a file (true when no file came); a refused file is removed.
bool Reply_File_Trusted(const Program_Context& ctx, const std::string& url, const std::string& path,
                        const std::string& signature);

}  // namespace quelta
