/*
 * Decides whether the fetched manifests in a folder form one release that may be placed, returning
 * a verdict whose why becomes the refusal text. Release_Check runs the marker, same-release,
 * signature and newer-version checks in turn and stops at the first that fails.
 */
#include "selfupdate/release_check.h"

#include "common/release_signature.h"
#include "common/settings.h"
#include "common/signed_reply.h"
#include "common/site.h"
#include "discovery/update_list.h"
#include "platform/text.h"
#include "selfupdate/manifests.h"

namespace quelta {
namespace {

Release_Verdict Refused(const std::string& why) { return {false, why, {}}; }

// Names an empty version "none" so that a log line never shows a blank.
std::string Named(const std::string& version) { return version.empty() ? "none" : version; }

const char* Why(Signature_Check check) {
  switch (check) {
    case Signature_Check::Missing: return "signature missing";
    case Signature_Check::Malformed: return "signature unreadable";
    case Signature_Check::Wrong: return "signature not from an installed release key";
    case Signature_Check::Valid: break;
  }
  // Reached only for Valid, which Release_Check never passes in.
  return "";
}

}  // namespace

Release_Verdict Release_Check(const Program_Context& ctx, const std::string& own_folder,
                              const std::string& offered) {
  const bool keys_installed = Release_Keys_Installed(ctx);
  const Release_Markers markers = Manifest_Release_Markers(own_folder);
  // No markers and no keys gives the default verdict: taken, with an empty version.
  if (markers.listed.empty() && markers.dated.empty() && !keys_installed) return {};
  if (markers.listed.empty()) return Refused(std::string("no release named in ") + kManifestName);
  if (markers.dated.empty()) return Refused(std::string("no release named in ") + kDatesName);
  // All three must agree; for example, both markers naming 2.1 while 2.0 is offered is refused as
  // mixed.
  if (markers.listed != markers.dated || markers.dated != offered)
    return Refused(std::string("two releases mixed: ") + kManifestName + " " + markers.listed + ", " +
                   kDatesName + " " + markers.dated + ", " + kVersionFileName + " " + Named(offered));

  if (keys_installed) {
    const std::vector<Public_Key> keys = Release_Keys(ctx);
    if (keys.empty()) return Refused(std::string(kReleaseKeysName) + " holds no readable key");
    std::string lacking;
    const std::optional<Program_Release> release = Manifest_Release(own_folder, &lacking);
    if (!release) return Refused("no size or SHA-256 for " + platform::Cut_Utf8(lacking, 255));
    const Signature_Check check = Release_Verify(keys, *release, markers.signature);
    if (check != Signature_Check::Valid) return Refused(Why(check));
  }

  const std::string installed = Trim(Setting_Read(ctx, setting::userinfo_filever));
  // Equal counts as not newer, so a replay of the installed release is refused too.
  if (Ver_Compare(markers.dated, installed) <= 0)
    return Refused("not newer than the installed " + platform::Cut_Utf8(Named(installed), 127));
  // The taken verdict carries the dated marker, which the check above showed equals both others.
  return {true, {}, markers.dated};
}

}  // namespace quelta
