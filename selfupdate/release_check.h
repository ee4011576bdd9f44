// Whether the manifests that came are one program release this run may place. The maker's
// release key, off the server, signs each release, so with release.keys installed a server
// that is taken over can hold an update back but never place files of its own; the markers
// that name the release keep two releases from being mixed and an older one from being
// replayed, with or without the keys.
#pragma once
#include <string>

#include "common/program_context.h"

namespace quelta {

struct Release_Verdict {
  bool taken = true;
  std::string why;      // the words of the log line "self-update refused = ..."
  std::string version;  // the release's version; "" when the manifests name none
};

// Checks, in this order, the manifests in own_folder against offered (filever.dat's version):
// - the markers: update.dat's remark and filedate.ini's [release] version, both required
//   with release.keys installed and both or neither without; none without keys is an older
//   server, taken as before;
// - one release: the two markers and offered are the same version;
// - with release.keys: every entry has its size and SHA-256, and filedate.ini's [release]
//   signature is one by an installed release key over them and the version;
// - newer: the version is newer than the installed [userinfo] filever.
Release_Verdict Release_Check(const Program_Context& ctx, const std::string& own_folder,
                              const std::string& offered);

}  // namespace quelta
