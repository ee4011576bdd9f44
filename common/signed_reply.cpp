#include "common/signed_reply.h"

#include <QFile>

#include "common/activity_log.h"
#include "common/http_transfer.h"
#include "common/settings.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace quelta {
namespace {

std::string Keys_Path(const Program_Context& ctx) { return ctx.install_folder + kTrustedKeysName; }

const char* Why(Signature_Check check) {
  switch (check) {
    case Signature_Check::Missing: return "no signature";
    case Signature_Check::Malformed: return "signature unreadable";
    case Signature_Check::Wrong: return "signature not from an installed key";
    case Signature_Check::Valid: break;
  }
  return "";
}

void Refusal_Log(const Program_Context& ctx, const std::string& why, const std::string& url) {
  Log_Write(ctx, "signature refused = " + why + ", " + platform::Cut_Utf8(Request_Target(url), 255));
}

}  // namespace

bool Keys_Installed(const Program_Context& ctx) { return File_Exists(Keys_Path(ctx)); }

std::vector<Public_Key> Trusted_Keys(const Program_Context& ctx) {
  std::vector<Public_Key> keys;
  QFile file(QString::fromStdString(Keys_Path(ctx)));
  if (!file.open(QIODevice::ReadOnly)) return keys;
  for (size_t line = 0; line < kTrustedKeysHeld && !file.atEnd(); ++line) {
    if (auto key = Public_Key_Parse(file.readLine(256).toStdString())) keys.push_back(*key);
  }
  return keys;
}

std::string Request_Target(const std::string& url) {
  const QUrl web = Web_Url(url);
  std::string target = web.path(QUrl::FullyEncoded).toStdString();
  if (target.empty()) target = "/";
  if (web.hasQuery()) target += "?" + web.query(QUrl::FullyEncoded).toStdString();
  return target;
}

bool Reply_Trusted(const Program_Context& ctx, const std::string& url, std::string_view body,
                   const std::string& signature) {
  if (!Keys_Installed(ctx)) return true;
  const std::vector<Public_Key> keys = Trusted_Keys(ctx);
  if (keys.empty()) {
    Refusal_Log(ctx, std::string(kTrustedKeysName) + " holds no readable key", url);
    return false;
  }
  // The first key's verdict names the cause when none accepts.
  Signature_Check first = Signature_Check::Missing;
  const std::string target = Request_Target(url);
  for (size_t i = 0; i < keys.size(); ++i) {
    const Signature_Check check = Signature_Verify(keys[i], target, body, signature);
    if (check == Signature_Check::Valid) return true;
    if (i == 0) first = check;
  }
  Refusal_Log(ctx, Why(first), url);
  return false;
}

bool Reply_File_Trusted(const Program_Context& ctx, const std::string& url, const std::string& path,
                        const std::string& signature) {
  if (!Keys_Installed(ctx) || !File_Exists(path)) return true;
  QFile file(QString::fromStdString(path));
  bool trusted = false;
  if (file.open(QIODevice::ReadOnly) && file.size() <= kSignedBodyLimit) {
    const QByteArray body = file.readAll();
    trusted = Reply_Trusted(ctx, url, std::string_view(body.constData(), body.size()), signature);
  } else {
    Refusal_Log(ctx, "reply unreadable or too large", url);
  }
  file.close();
  if (!trusted) (void)Remove_Logged(ctx, path);
  return trusted;
}

}  // namespace quelta
