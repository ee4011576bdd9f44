// An installed product in a sandbox for the consent dialog, with a stand-in agent that
// records how it was started.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/settings.h"
#include "consent/consent_program.h"
#include "tests/support/eventually.h"
#include "tests/support/product.h"
#include "tests/support/sandbox.h"

namespace quelta::test {

// The program with its end recorded and its message boxes answered by the test.
class Test_Consent : public Consent_Program {
 public:
  Box_Answer Message_Box(const Message_Box_Request& box) override {
    boxes.push_back(box);
    return Box_Answer::Ok;
  }
  void Program_End(int code) override { ends.push_back(code); }

  std::vector<Message_Box_Request> boxes;
  std::vector<int> ends;
};

class Consent_Fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Install_Product(box));
    ::setenv("QUELTA_UI_LANGID", "1033", 1);
    Fake_Agent("install/");
  }

  // A corvell in the folder (relative to the sandbox, ending with "/") that appends its
  // arguments and working folder to corvell.ran there.
  void Fake_Agent(const std::string& folder) {
    const std::string path = box.Write(
        folder + "corvell", "#!/bin/sh\necho \"[$*] $(pwd)\" >> \"" + box.Path(folder) + "corvell.ran\"\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  // What the fake corvell of the folder recorded, once it has run.
  std::string Agent_Runs(const std::string& folder = "install/") {
    const std::string file = box.Path(folder + "corvell.ran");
    Eventually([&] { return !Read_File(file).empty(); }, 10000);
    return Read_File(file);
  }
  // The line the fake agent writes when started as the dialog starts it from the folder.
  std::string Agent_Line(const std::string& folder = "install") const {
    return "[] " + box.Path(folder) + "\n";
  }

  // Every day file of the activity log in the folder (relative to the sandbox, ending with
  // "/"), one after another; "" when there is none.
  std::string Log_Text(const std::string& folder = "install/") const {
    std::string text;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(box.Path(folder + "fwlog"), ec))
      text += Read_File(entry.path().string());
    return text;
  }

  Sandbox box;
};

}  // namespace quelta::test
