// Which metadata replies the programs accept. An installation that holds the server's public
// key (trusted.keys in the install folder, one base64 key per line, up to two so a key can be
// rolled over) accepts a catalogue, version file or manifest only when it is sealed by one of
// them, has not expired by this computer's clock, and is no older than the newest reply of its
// kind accepted before (whose version the settings keep). An installation without the file
// accepts every reply, as it always did.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/program_context.h"
#include "common/release_signature.h"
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

// True when the install folder holds release.keys: from then on a package runs and a program
// file is placed only when the maker's release key signed its record or its release.
bool Release_Keys_Installed(const Program_Context& ctx);
// The readable keys of the first kReleaseKeysHeld lines of release.keys.
std::vector<Public_Key> Release_Keys(const Program_Context& ctx);

// The request target (path and query, percent-encoded) a request to url sends.
std::string Request_Target(const std::string& url);

// Whether a reply is taken, and why not: the words of the log line "signature refused = ...",
// which name the computer's clock for an expired reply.
struct Reply_Verdict {
  bool trusted = true;
  std::string why;
};

// Always trusted without installed keys; else only a seal by an installed key over url's
// target and body that has not expired and whose version is no lower than the last one
// accepted for this kind of reply (the path names the kind). A taken reply's version is kept;
// a refusal is logged in one line.
Reply_Verdict Reply_Check(const Program_Context& ctx, const std::string& url, std::string_view body,
                          const std::string& seal);
// The same for a reply saved in a file (true when no file came); a refused file is removed.
bool Reply_File_Trusted(const Program_Context& ctx, const std::string& url, const std::string& path,
                        const std::string& seal);

}  // namespace quelta
