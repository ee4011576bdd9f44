// An installed agent in a sandbox, in this process or as a real corvell process.
#pragma once
#include <gtest/gtest.h>

#include <QProcess>
#include <functional>
#include <memory>
#include <vector>
#include <string>

#include "agent/main_window.h"
#include "agent/program.h"
#include "tests/support/eventually.h"
#include "tests/support/product.h"
#include "tests/support/sandbox.h"

namespace quelta::test {

// Two drives needing nothing in particular; tests pick their own catalogue.
inline constexpr const char* kTwoDrives =
    "[sr0]\nmodel=QD-2080\nrev=1.02\nserial=S1\noem=\ndisc=0\ntray=closed\n"
    "[sr1]\nmodel=QW-500\nrev=2.00\nserial=S2\noem=\ndisc=0\ntray=closed\n";

// The agent program with what would end the process or open a later window recorded.
class Test_Program : public Agent_Program {
 public:
  void Agent_End() override { ++ended; }
  void Open_Download() override { opened.push_back("download"); }
  void Show_Progress() override { opened.push_back("progress"); }
  void Open_Install() override { opened.push_back("install"); }
  void Open_Detail() override { opened.push_back("detail"); }
  void Open_Updating() override { opened.push_back("updating"); }
  void Open_History() override { opened.push_back("history"); }
  void Open_Info() override { opened.push_back("info"); }
  void Open_Summary(int run_count) override { opened.push_back("summary " + std::to_string(run_count)); }

  // The test answers every message box: the next of answers, else OK (Yes for a question).
  Box_Answer Message_Box(const Message_Box_Request& box) override {
    boxes.push_back(box);
    if (on_box) on_box(box);
    if (answers.empty()) return box.buttons == Box_Buttons::Yes_No ? Box_Answer::Yes : Box_Answer::Ok;
    Box_Answer a = answers.front();
    answers.erase(answers.begin());
    return a;
  }

  // The test answers every drive question: the next of drive_answers, else Yes.
  bool Drive_Question_Ask(const Drive_Question& q) override {
    questions.push_back(q);
    if (drive_answers.empty()) return true;
    bool a = drive_answers.front();
    drive_answers.erase(drive_answers.begin());
    return a;
  }

  int ended = 0;
  std::vector<Drive_Question> questions;
  std::vector<bool> drive_answers;
  std::vector<std::string> opened;
  std::vector<Message_Box_Request> boxes;
  std::vector<Box_Answer> answers;
  std::function<void(const Message_Box_Request&)> on_box;
};

class Agent_Fixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A fresh program and context for each case.
  Agent_State& Agent() { return program->Context().state; }
  // The program's own context: its folders, language, skin and clock.
  Program_Context& Ctx() const { return program->Program(); }
  // The program the test tries (a fresh one with its context's folders set).
  void Program_Use(std::unique_ptr<Test_Program> made);
  // A new main window of the program (it replaces the one before).
  Main_Window& Window() { return program->Window_Make(); }
  // Simulated drives and the inventory taken from them, as start-up does.
  void Load_Drives(const std::string& ini = kTwoDrives);
  std::string Log() const;  // today's activity log
  std::string Setting(const std::string& section, const std::string& key) const;

  Sandbox box;
  std::unique_ptr<Test_Program> program;
};

// corvell as a process of its own in the sandbox.
class Agent_Process {
 public:
  explicit Agent_Process(const Sandbox& box) : box_(box) {}
  ~Agent_Process();
  void Start(const QStringList& args = {});
  bool Wait_End(int ms);
  bool Running() const { return process_.state() != QProcess::NotRunning; }
  int Exit_Code() const { return process_.exitCode(); }
  // What the tray shows, from the tray's state file.
  std::string Tray(const std::string& key) const;

 private:
  const Sandbox& box_;
  QProcess process_;
};

}  // namespace quelta::test
