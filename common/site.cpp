#include "common/site.h"

#include <QFile>
#include <cstdio>

#include "common/agent_state.h"
#include "common/http_transfer.h"
#include "common/settings.h"
#include "common/signed_reply.h"
#include "platform/events.h"
#include "platform/profile.h"
#include "common/server_paths.h"

namespace quelta {
namespace {

// Content-Length as a whole number; -1 when missing or not a number.
qint64 Content_Length(const Http_Transfer& transfer) {
  if (!transfer.Has_Header("Content-Length")) return -1;
  bool ok = false;
  qint64 n = QByteArray::fromStdString(transfer.Header("Content-Length")).trimmed().toLongLong(&ok);
  return ok && n >= 0 ? n : -1;
}

// A version file is a line; a body larger than this is no version file.
constexpr qint64 kVersionFileLimit = 64 * 1024;

// Streams the body into the file as it arrives. True when the stop flag ended it.
bool Body_Save(Http_Transfer& transfer, const std::string& path, const platform::Event_Flag& stop) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  char piece[Http_Transfer::kChunkSize];
  bool stopped = false, too_large = false;
  while (!too_large) {
    if (!transfer.Wait_Data(1, &stop)) {
      stopped = true;
      break;
    }
    qint64 got;
    while ((got = transfer.Read(piece, sizeof piece)) > 0) file.write(piece, got);
    too_large = file.size() > kVersionFileLimit;
    if (transfer.Ended() && transfer.Bytes_Available() == 0) break;
  }
  file.close();
  // A cut-off version file could read as another version; keep only a whole one.
  if (stopped || too_large || !transfer.Body_Complete()) (void)Remove_Logged(path);
  return stopped;
}

}  // namespace

void Site_Load() {
  std::string line = Trim(platform::File_First_Line(Install_Folder() + kServerFileName));
  if (line.empty()) return;
  (void)Setting_Write(setting::userinfo_sitename, line);
}

Url_Fetch_Result Url_Fetch(const std::string& url, Http_Transfer& transfer, Fetch_Mode mode,
                           platform::Event_Flag& stop) {
  Url_Fetch_Result result;
  stop.Clear();
  // A probe only wants the status; the version file wants its body.
  const bool save = mode == Fetch_Mode::Save_Version;
  transfer.Execute(url, "", save ? Http_Transfer::Want::Body : Http_Transfer::Want::Headers_Only);
  if (!transfer.Wait_Headers(&stop)) {
    result.stopped = true;
  } else if (transfer.Status() == 200) {
    result.ok = true;
    if (save && Content_Length(transfer) > 0) {
      platform::Events_Pump();
      const std::string path = Work_Folder() + kVersionFileName;
      if (transfer.Error_Code() == 0) {
        result.stopped = Body_Save(transfer, path, stop);
        // An unsigned version file where one must be signed is no version file.
        Reply_File_Trusted(url, path, transfer.Header(kSignatureHeader));
      }
    }
  }
  transfer.Cancel();
  platform::Events_Pump();
  stop.Set();
  return result;
}

Url_Fetch_Result Net_Check(Agent_State& agent, Http_Transfer& transfer) {
  Url_Fetch_Result result =
      Url_Fetch(Probe_Url(agent.site_address), transfer, Fetch_Mode::Probe, agent.download_stop);
  agent.internet = result.ok;
  return result;
}

}  // namespace quelta
