#include "download/download_job.h"

#include "common/activity_log.h"
#include "shell/agent_shell.h"
#include "common/messages.h"
#include "common/server_paths.h"
#include "common/settings.h"
#include "common/size_text.h"
#include "discovery/package_path.h"
#include "discovery/update_list.h"
#include "download/file_down.h"
#include "download/file_downloading.h"
#include "platform/safe_files.h"
#include "common/program_context.h"

namespace quelta {
namespace {

// A fetched file rests this long before it is checked.
constexpr int kSettleMs = 100;

// The leading digits of a catalogue number as a count; 0 when there are none.
int64_t Number_Of(const std::string& text) {
  std::string t = Trim(text);
  size_t digits = t.find_first_not_of("0123456789");
  t = t.substr(0, digits == std::string::npos ? t.size() : digits);
  if (t.empty() || t.size() > 18) return 0;
  return std::stoll(t);
}

// The fetched file must be the catalogue's: its size and its SHA-256. A file that fails
// the digest is removed so nothing can install it.
bool Package_Accepted(const Program_Context& ctx, const std::string& section, Package_Check check) {
  if (check == Package_Check::Complete) return true;
  if (Package_Reject(ctx, section, check)) return false;
  if (check == Package_Check::Size_Differs && !Catalog_Read(ctx, section, catalog::sha256).empty()) {
    if (auto path = Package_File(ctx, section)) (void)Remove_Logged(ctx, *path);
  }
  return false;
}

}  // namespace

Download_Job::Download_Job(Download_Context& down, Update_Option option, QObject* parent)
    : QObject(parent), down_(down), option_(option) {
  settle_.setSingleShot(true);
  connect(&settle_, &QTimer::timeout, this, &Download_Job::Settled);
}

// The context may be gone by now: nothing here reaches it.
Download_Job::~Download_Job() = default;

void Download_Job::Start() {
  if (state_ != State::Idle) return;
  Download_State& st = down_.state;
  Progress_View& view = down_.View();
  Download_Batch& batch = down_.batch;
  Down_Folder_Make(down_.program, "update");
  batch.sections.clear();
  st.stopped = st.gave_up = false;

  int64_t total = 0;
  for (const std::string& entry : Update_List_Entries(down_.program)) {
    const std::string section = Trim(entry);
    if (section.empty()) continue;
    if (Catalog_Flag(down_.program, section, catalog::downselect) != Flag::On ||
        Catalog_Flag(down_.program, section, catalog::download) != Flag::Off ||
        Catalog_Flag(down_.program, section, catalog::runsetup) != Flag::Off)
      continue;
    Down_Folder_Make(down_.program, section + "-" + Catalog_Read(down_.program, section, catalog::date) +
                                        Catalog_Read(down_.program, section, catalog::time));
    batch.sections.push_back(section);
    total += Number_Of(Catalog_Read(down_.program, section, catalog::filesize));
  }
  if (total == 0) return Batch_Done();

  (void)Setting_Write(down_.program, setting::userinfo_totalsize, std::to_string(total));
  view.Progress_Set(0, total);
  view.Bar_Visible_Set(true);
  batch.file_counter = 0;
  st.bytes_done = 0;
  down_.agent.download_phase = Download_Phase::Downloading;
  if (option_ == Update_Option::Tell) {
    view.Label_Set(Msg_Text(down_.program, msg::desc21));
    view.Close_Caption_Set(Msg_Text(down_.program, msg::butt6));
    view.Title_Set("");
    view.Down_Pro_Set("");
    view.Show();
  }
  Next();
}

void Download_Job::Cancel() {
  cancelled_ = true;
  if (state_ == State::Fetching && fetch_) fetch_->Cancel();
  // A whole file not yet checked stays as it is, unrecorded: the next batch finds it whole
  // and checks it then.
  if (state_ == State::Settling || state_ == State::Checking) End(Download_End::Stopped);
}

// The next package: the window's texts, then its fetch.
void Download_Job::Next() {
  Download_Batch& batch = down_.batch;
  if (down_.state.stopped || cancelled_) return End(Download_End::Stopped);  // the agent is ending
  if (next_ >= batch.sections.size()) return Batch_Done();
  section_ = batch.sections[next_++];
  ++batch.file_counter;
  Progress_View& view = down_.View();
  const std::string folder = Catalog_Read(down_.program, section_, catalog::folder);
  const std::string filename = Catalog_Read(down_.program, section_, catalog::filename);
  const std::string ver = Catalog_Read(down_.program, section_, catalog::ver);
  const std::string filesize = Catalog_Read(down_.program, section_, catalog::filesize);
  const std::string caption = Msg_Text(down_.program, msg::desc23);
  view.Label_Set(Msg_Text(down_.program, msg::desc21));
  view.Down_Pro_Set(caption);
  view.Close_Caption_Set(Msg_Text(down_.program, msg::butt6));
  view.Title_Set(Msg_Text(down_.program, msg::desc1) + " : " + section_ + ", " +
                 Msg_Text(down_.program, msg::desc69) + " " + ver);
  view.Down_Pro_Set(caption + " ( " + std::to_string(batch.file_counter) + " / " +
                    std::to_string(batch.sections.size()) + " => " +
                    Size_Text(static_cast<double>(Number_Of(filesize))) + " )");

  auto path = Package_File(down_.program, section_);
  // A catalogue name that would leave the package folder: nothing is fetched.
  if (!path)
    return Fetched({Fetch_Outcome::Local_Error, "unsafe package name in section " + section_}, false);
  state_ = State::Fetching;
  fetch_ =
      new File_Downloading_Job(down_, Package_Url(down_.agent.site_address, folder, filename), *path, this);
  connect(fetch_, &File_Downloading_Job::finished, this,
          [this, job = fetch_](const Fetch_Result& result) { Fetched(result, job->Stopped_Waiting()); });
  connect(fetch_, &File_Downloading_Job::progressed, this,
          [this] { emit progressed(down_.state.bytes_done, down_.state.total_size); });
  fetch_->Start();
}

void Download_Job::Fetched(const Fetch_Result& result, bool stopped_waiting) {
  if (fetch_) {
    fetch_->deleteLater();
    fetch_ = nullptr;
  }
  state_ = State::Idle;
  if (down_.state.gave_up) return End(Download_End::Gave_Up);  // the agent has ended
  if (stopped_waiting) return End(Download_End::Stopped);
  Log_Write(down_.program, section_ + " download = start");
  if (!result.Complete()) {
    Log_Write(down_.program, section_ + " download = Failure");
    return Next();
  }
  state_ = State::Settling;
  connect(&down_.agent.download_stop, &platform::Event_Flag::raised, this, &Download_Job::Settle_Stop);
  settle_.start(kSettleMs);
}

// A stop during the rest ends it; the file in hand is still checked and recorded.
void Download_Job::Settle_Stop() {
  if (state_ != State::Settling) return;
  settle_.stop();
  down_.state.stopped = true;
  Settled();
}

// The digest of a large package takes a while to read: it is read beside the event loop.
void Download_Job::Settled() {
  if (state_ != State::Settling) return;
  state_ = State::Checking;
  disconnect(&down_.agent.download_stop, nullptr, this, nullptr);
  check_ = new Package_Check_Job(down_.program, section_, this);
  connect(check_, &Package_Check_Job::finished, this, &Download_Job::Checked);
  check_->Start();
}

void Download_Job::Checked(Package_Check check) {
  check_->deleteLater();
  check_ = nullptr;
  if (state_ != State::Checking) return;
  state_ = State::Idle;
  if (Package_Accepted(down_.program, section_, check)) {
    Log_Write(down_.program, section_ + " download = ok");
    (void)Catalog_Flag_Write(down_.program, section_, catalog::download, true);
  } else {
    Log_Write(down_.program, section_ + " download = Failure");
  }
  Next();
}

void Download_Job::Batch_Done() {
  Log_Write(down_.program, "User_Process_Current = downloaded");
  down_.agent.download_phase = Download_Phase::Downloaded;
  down_.View().Close();
  File_Down_End(down_);
  End(Download_End::Done);
}

void Download_Job::End(Download_End end) {
  if (state_ == State::Ended) return;
  state_ = State::Ended;
  settle_.stop();
  delete check_;  // stops its reading
  check_ = nullptr;
  disconnect(&down_.agent.download_stop, nullptr, this, nullptr);
  if (down_.Job() == this) down_.Job_Set(nullptr);
  QMetaObject::invokeMethod(
      this,
      [this, end] {
        emit finished(end);
        deleteLater();
      },
      Qt::QueuedConnection);
}

}  // namespace quelta
