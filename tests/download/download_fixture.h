// A sandboxed install folder with the message table, a recording progress window, hooks
// that record what they were asked, and the reference server serving srv/ of the sandbox.
#pragma once
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTcpServer>

#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/activity_log.h"
#include "shell/agent_shell.h"
#include "shell/agent_state.h"
#include "common/messages.h"
#include "common/settings.h"
#include "download/download_context.h"
#include "download/download_job.h"
#include "download/file_down.h"
#include "tests/download/fake_progress_view.h"
#include "tests/support/fwserver_runner.h"
#include "tests/support/sandbox.h"

namespace quelta::test {

// The agent as the download sees it: records what it was asked, in order.
class Recording_Shell : public Agent_Shell {
 public:
  explicit Recording_Shell(std::vector<std::string>& events) : events_(events) {}
  void Open_Download() override { events_.push_back("open download"); }
  void Show_Progress() override { events_.push_back("show progress"); }
  void Open_Install() override { events_.push_back("open install"); }
  void Open_Detail() override { events_.push_back("open detail"); }
  void Open_Updating() override { events_.push_back("open updating"); }
  void Open_History() override { events_.push_back("open history"); }
  void Open_Info() override { events_.push_back("open info"); }
  void Open_Summary(int) override { events_.push_back("open summary"); }
  void Popup_Show(Popup_Kind kind) override {
    events_.push_back(kind == Popup_Kind::Down_Start ? "popup opt1_msg1" : "popup opt2_msg1");
  }
  void Tray_Tip(const std::string& text) override { events_.push_back("tip " + text); }
  void Tray_Tip_Msg(Msg_Key key, const std::string& detail) override {
    events_.push_back(std::string("tip ") + key.text + " " + detail);
  }
  void Tray_Refresh() override {}
  void Tray_Remove() override { events_.push_back("tray removed"); }
  void Agent_End() override { events_.push_back("agent ended"); }
  bool Drive_Question_Ask(const Drive_Question& q) override {
    events_.push_back("question " + q.model);
    return false;
  }
  Box_Answer Message_Box(const Message_Box_Request& box) override {
    events_.push_back("box " + box.text);
    return Box_Answer::Ok;
  }

 private:
  std::vector<std::string>& events_;
};

class Download_Fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(box.Path("srv/fwdrv"));
    box.Write("install/msg_lang.ini", Read_File(Data_Dir() + "/msg_lang.ini"));
    Log_Folder_Make(box.Ctx());
    // The wait for the server gives up after 3 quick probes instead of 59 in 30 s.
    Download().give_up_pass = 4;
    Download().probe_pause_ms = 20;
    view.events = &events;
    down.View_Set(&view);
  }

  Agent_State& Agent() { return agent; }
  const Agent_State& Agent() const { return agent; }
  Download_State& Download() { return down.state; }

  // Bytes that differ from place to place, so a misplaced piece shows.
  static std::string Content(size_t size, unsigned seed = 1) {
    std::mt19937 gen(seed);
    std::string s(size, '\0');
    for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
  }
  // Puts a package on the server; returns its contents.
  std::string Serve_File(const std::string& relative, size_t size, unsigned seed = 1) {
    std::string content = Content(size, seed);
    box.Write("srv/fwdrv/" + relative, content);
    return content;
  }
  std::unique_ptr<Fw_Server> Serve(const std::vector<std::string>& options = {}) {
    std::filesystem::create_directories(box.Path("srv/fwdrv"));
    box.Write("srv/fwdrv/check.dat", "ok");
    auto server = std::make_unique<Fw_Server>(box.Path("srv"), options);
    EXPECT_TRUE(server->Started());
    Agent().site_address = server->Base_Url();
    return server;
  }
  // Starts the batch and follows it to its end: how it ended, or nullopt when it did not
  // end within a bound far beyond what any batch here takes.
  std::optional<Download_End> Batch_Run(Update_Option option) {
    Download_Job* job = File_Down_Start(down, option);
    QSignalSpy spy(job, &Download_Job::finished);
    if (!spy.wait(120000)) return std::nullopt;
    return spy.takeFirst().at(0).value<Download_End>();
  }
  // The package file the tests of one file fetch into; its folder is made.
  std::string Target_Make() const {
    const std::string target = box.Install() + "update/M1-080314120000/f.bin";
    std::filesystem::create_directories(std::filesystem::path(target).parent_path());
    return target;
  }
  // Every line of the activity log.
  std::vector<std::string> Log_Lines() const {
    std::vector<std::string> lines;
    for (const auto& entry : std::filesystem::directory_iterator(box.Install() + "fwlog")) {
      std::string text = Read_File(entry.path().string());
      size_t start = 0, end;
      while ((end = text.find("\r\n", start)) != std::string::npos) {
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
      }
    }
    return lines;
  }

  Sandbox box;
  Fake_Progress_View view;
  std::vector<std::string> events;
  Agent_State agent;
  Recording_Shell shell{events};
  Download_Context down{box.Ctx(), agent, shell};
};

}  // namespace quelta::test
