/*
 * Decides whether a metadata reply is accepted, using the server keys in trusted.keys from the
 * install folder. Reply_Check first needs a seal that verifies under any installed key over the
 * request target and body. The seal must then not have expired by ctx.Now, and its version must be
 * no lower than the one kept in the settings section "signed" for that reply's kind. A newer
 * version is written back, and every refusal goes through Refusal for one log line.
 * Reply_File_Trusted reads a saved reply into memory for Reply_Check and removes the file when it
 * is refused.
 */
#include "common/signed_reply.h"

#include <QFile>

#include <ctime>

#include "common/activity_log.h"
#include "common/http_transfer.h"
#include "common/settings.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace quelta {
namespace {

// The settings section that keeps the version of the newest reply of each kind accepted.
constexpr const char* kSignedSection = "signed";

// The name is appended as is, so install_folder must already end with a separator.
std::string Keys_Path(const Program_Context& ctx) { return ctx.install_folder + kTrustedKeysName; }

// Valid maps to an empty text; the log only asks this for refusals.
const char* Why(Signature_Check check) {
  switch (check) {
    case Signature_Check::Missing: return "no signature";
    case Signature_Check::Malformed: return "signature unreadable";
    case Signature_Check::Wrong: return "signature not from an installed key";
    case Signature_Check::Valid: break;
  }
  return "";
}

// The kind of reply a request asks for, by the last part of its path: each kind keeps a
// version of its own.
std::string Reply_Kind(const std::string& target) {
  // Example: "/Data/Update.DAT?x=1" lowercases to "/data/update.dat", keeps "update.dat" and gives
  // "update". With no '/', rfind gives npos and npos + 1 is 0, so the whole path stays. An unknown
  // name keeps its first 40 characters as a kind of its own.
  std::string path = Lower(target.substr(0, target.find('?')));
  path = path.substr(path.rfind('/') + 1);
  if (path == "get_model.asp") return "catalog";
  if (path == "filever.dat") return "filever";
  if (path == "update.dat") return "update";
  if (path == "filedate.ini") return "filedate";
  return path.substr(0, 40);
}

std::string Utc_Text(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  // When gmtime_r cannot convert the time, the raw seconds go into the log instead.
  if (!gmtime_r(&t, &tm)) return std::to_string(seconds);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return text;
}

std::vector<Public_Key> Keys_Read(const std::string& path, size_t held) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return {};
  // Only the first 4096 bytes are read; a missing or unopenable file gives no keys.
  return Public_Keys_Parse(file.read(4096).toStdString(), held);
}

Reply_Verdict Refusal(const Program_Context& ctx, const std::string& why, const std::string& url) {
  Log_Write(ctx, "signature refused = " + why + ", " + platform::Cut_Utf8(Request_Target(url), 255));
  return {false, why};
}

}  // namespace

bool Keys_Installed(const Program_Context& ctx) { return File_Exists(Keys_Path(ctx)); }

std::vector<Public_Key> Trusted_Keys(const Program_Context& ctx) {
  return Keys_Read(Keys_Path(ctx), kTrustedKeysHeld);
}

bool Release_Keys_Installed(const Program_Context& ctx) {
  return File_Exists(ctx.install_folder + kReleaseKeysName);
}

std::vector<Public_Key> Release_Keys(const Program_Context& ctx) {
  return Keys_Read(ctx.install_folder + kReleaseKeysName, kReleaseKeysHeld);
}

std::string Request_Target(const std::string& url) {
  const QUrl web = Web_Url(url);
  std::string target = web.path(QUrl::FullyEncoded).toStdString();
  if (target.empty()) target = "/";
  // An empty path becomes "/", and the query stays percent-encoded, matching the target the
  // request sends.
  if (web.hasQuery()) target += "?" + web.query(QUrl::FullyEncoded).toStdString();
  return target;
}

Reply_Verdict Reply_Check(const Program_Context& ctx, const std::string& url, std::string_view body,
                          const std::string& seal) {
  // Without trusted.keys the default verdict is trusted with no reason.
  if (!Keys_Installed(ctx)) return {};
  const std::vector<Public_Key> keys = Trusted_Keys(ctx);
  // A keys file with no readable key refuses every reply.
  if (keys.empty()) return Refusal(ctx, std::string(kTrustedKeysName) + " holds no readable key", url);
  // The first key's verdict names the cause when none accepts.
  Signature_Check first = Signature_Check::Missing;
  const std::string target = Request_Target(url);
  bool valid = false;
  for (size_t i = 0; i < keys.size() && !valid; ++i) {
    const Signature_Check check = Signature_Verify(keys[i], target, body, seal);
    valid = check == Signature_Check::Valid;
    if (i == 0) first = check;
  }
  if (!valid) return Refusal(ctx, Why(first), url);

  // Signature_Verify gives Valid only after Seal_Parse read this same seal, so the optional holds
  // a value.
  const Freshness fresh = *Seal_Freshness(seal);
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(ctx.Now().time_since_epoch()).count();
  // A reply whose expiry equals now is refused already.
  if (now >= fresh.expires)
    return Refusal(ctx,
                   "expired " + Utc_Text(fresh.expires) + ", this computer's clock says " + Utc_Text(now) +
                       " (a clock set wrong refuses every reply)",
                   url);
  const std::string kind = Reply_Kind(target);
  const std::string kept = Trim(Setting_Read(ctx, kSignedSection, kind));
  uint64_t accepted = 0;
  // strtoull gives 0 for a stored value that is no number, so any version then passes.
  if (!kept.empty()) accepted = std::strtoull(kept.c_str(), nullptr, 10);
  if (fresh.version < accepted)
    return Refusal(ctx,
                   "older than the accepted version " + std::to_string(accepted) + ": version " +
                       std::to_string(fresh.version) + " signed " + Utc_Text(fresh.signed_at),
                   url);
  // An equal version is accepted but not rewritten, while the first reply of a kind stores its
  // version even when that is 0. Example: with 5 kept, version 5 passes unchanged, 6 stores 6 and
  // 4 is refused.
  if (fresh.version > accepted || kept.empty())
    (void)Setting_Write(ctx, kSignedSection, kind, std::to_string(fresh.version));
  return {};
}

bool Reply_File_Trusted(const Program_Context& ctx, const std::string& url, const std::string& path,
                        const std::string& seal) {
  if (!Keys_Installed(ctx) || !File_Exists(path)) return true;
  QFile file(QString::fromStdString(path));
  bool trusted = false;
  // A file over kSignedBodyLimit is refused without being read.
  if (file.open(QIODevice::ReadOnly) && file.size() <= kSignedBodyLimit) {
    const QByteArray body = file.readAll();
    trusted = Reply_Check(ctx, url, std::string_view(body.constData(), body.size()), seal).trusted;
  } else {
    Refusal(ctx, "reply unreadable or too large", url);
  }
  // Closed before removal so the open handle no longer holds the file.
  file.close();
  if (!trusted) (void)Remove_Logged(ctx, path);
  return trusted;
}

}  // namespace quelta
