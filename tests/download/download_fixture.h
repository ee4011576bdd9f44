// A sandboxed install folder with the message table, a recording progress window, hooks
// that record what they were asked, and the reference server serving srv/ of the sandbox.
#pragma once
#include <gtest/gtest.h>

#include <QTcpServer>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/activity_log.h"
#include "common/agent_state.h"
#include "common/messages.h"
#include "common/settings.h"
#include "download/download_state.h"
#include "tests/download/fake_progress_view.h"
#include "tests/support/fwserver_runner.h"
#include "tests/support/sandbox.h"

namespace quelta::test {

class Download_Fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys_Folders_Get();
    Install_Folder_Set(box.Install());
    std::filesystem::create_directories(box.Path("srv/fwdrv"));
    box.Write("install/msg_lang.ini", Read_File(Data_Dir() + "/msg_lang.ini"));
    Lang_Code_Set("eng");
    Log_Folder_Make();
    Download() = Download_State{};
    // The wait for the server gives up after 3 quick probes instead of 59 in 30 s.
    Download().give_up_pass = 4;
    Download().probe_pause_ms = 20;
    Down_Hooks() = Download_Hooks{};
    Down_Hooks().tray_remove = [this] { events.push_back("tray removed"); };
    Down_Hooks().agent_end = [this] { events.push_back("agent ended"); };
    Down_Hooks().tray_tip = [this](const std::string& t) { events.push_back("tip " + t); };
    Down_Hooks().tray_tip_msg = [this](const std::string& key, const std::string& detail) {
      events.push_back("tip " + key + " " + detail);
    };
    Down_Hooks().popup_show = [this](const std::string& kind) { events.push_back("popup " + kind); };
    view.events = &events;
    Progress_View_Set(&view);
    Agent().download_pause.Clear();
    Agent().download_stop.Set();
  }
  void TearDown() override {
    Progress_View_Set(nullptr);
    Down_Hooks() = Download_Hooks{};
  }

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
};

}  // namespace quelta::test
