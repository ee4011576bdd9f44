// Whole runs of the self-updater against fwserver in a sandbox: the manifests it reads, the
// files it places, what it records and which program it starts with which argument.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QLabel>
#include <QPlainTextEdit>
#include <filesystem>

#include "common/messages.h"
#include "common/activity_log.h"
#include "common/settings.h"
#include "common/signed_reply.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "selfupdate/frm_main.h"
#include "selfupdate/manifests.h"
#include "selfupdate/self_updater.h"
#include "tests/support/eventually.h"
#include "tests/support/fwserver_runner.h"
#include "tests/support/product.h"
#include "tests/support/sandbox.h"
#include "tests/support/signing.h"
#include "tests/tools/fwserver/data_folder.h"

namespace fs = std::filesystem;

namespace quelta {
namespace {

constexpr const char* kGuid = "{QUELTA-TEST}";
constexpr const char* kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{QUELTA-TEST}";

// One file of a published set.
struct Published {
  std::string key, target, body;
  std::string date = "20261213120000";
  std::string digest = "";  // "" = the body's own digest; "-" = none
};

std::string Sha256(const std::string& body) {
  return QCryptographicHash::hash(QByteArray::fromStdString(body), QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

// Answers every message box with OK and keeps it.
class Test_Updater : public Self_Updater {
 public:
  using Self_Updater::Self_Updater;
  Box_Answer Message_Box(const Message_Box_Request& box) override {
    boxes.push_back(box);
    return Box_Answer::Ok;
  }
  std::vector<Message_Box_Request> boxes;
};

class SelfUpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys_Folders_Get();
    ASSERT_TRUE(test::Install_Product(box));  // messages and pictures, as an installed system has them
    server_data.Write("fwdrv/check.dat", "ok");
    Setting_Write(setting::userinfo_guid, kGuid);
    Setting_Write(setting::userinfo_filedate, "20260101000000");
    Setting_Write(setting::userinfo_filever, "1.0.0");
    Install_Folder_Set(box.Install());
    for (const char* program : {"corvell", "swaptool"})
      test::Install_Script(box, program,
                           "echo \"$@\" >> \"" + box.Path(std::string(program) + ".args") + "\"\n");
  }
  // The server's file set: update.dat, filedate.ini and the data files.
  void Publish(const std::vector<Published>& files, const std::string& extra_lines = "") {
    std::string list = "; program files\r\n[files]\r\n" + extra_lines, dates = "[dateinfo]\r\n",
                sizes = "[sizeinfo]\r\n", digests = "[sha256info]\r\n";
    for (const Published& f : files) {
      list += f.key + "=" + f.target + "\r\n";
      dates += f.key + "=" + f.date + "\r\n";
      sizes += f.key + "=" + std::to_string(f.body.size()) + "\r\n";
      if (f.digest != "-") digests += f.key + "=" + (f.digest.empty() ? Sha256(f.body) : f.digest) + "\r\n";
      std::string path = f.key;
      std::replace(path.begin(), path.end(), '\\', '/');
      server_data.Write("fwnewau/data/" + path, f.body);
    }
    server_data.Write("fwnewau/update.dat", list);
    server_data.Write("fwnewau/filedate.ini", dates + sizes + digests);
  }
  void Serve(const std::vector<std::string>& options = {}) {
    server = std::make_unique<test::Fw_Server>(server_data.Data(), options);
    ASSERT_TRUE(server->Started());
    Setting_Write(setting::userinfo_sitename, server->Base_Url());
  }
  std::unique_ptr<Test_Updater> Updater() {
    Self_Update_Timing quick;
    quick.agent_stop_ms = quick.log_pause_ms = 0;
    quick.probe_pause_ms = 50;
    quick.give_up_pass = 4;
    quick.answer_pauses_ms = {50};
    return std::make_unique<Test_Updater>(box.Install(), "1.0.2", quick);
  }
  // The arguments a fake program was started with, once it has run: the file appears before
  // the program's line is written into it, so the wait is for a whole line.
  std::string Started(const std::string& program) {
    const std::string file = box.Path(program + ".args");
    test::Eventually(
        [&] {
          const std::string text = test::Read_File(file);
          return !text.empty() && text.back() == '\n';
        },
        5000);
    return test::Read_File(file);
  }
  std::string Own(const std::string& relative) const { return box.Install() + relative; }

  test::Sandbox box;
  test::Data_Folder server_data;
  std::unique_ptr<test::Fw_Server> server;
};

TEST_F(SelfUpdaterTest, NothingChangedSwapsTheManifestsAndStartsTheAgent) {
  Publish({{"corvell.txt", "APP_DIR", "same"}});
  box.Write("install/filedate_old.ini", "[dateinfo]\r\ncorvell.txt=20261213120000\r\n");
  Serve();
  auto updater = Updater();
  EXPECT_EQ(updater->Update_Run(), Update_End::Agent);
  EXPECT_FALSE(updater->Window().isVisible());
  EXPECT_FALSE(fs::exists(Own("update.dat")));
  EXPECT_FALSE(fs::exists(Own("filedate.ini")));
  EXPECT_NE(test::Read_File(Own("filedate_old.ini")).find("sizeinfo"), std::string::npos);  // the new one
  EXPECT_EQ(Setting_Read(setting::userinfo_filever), "1.0.0");
  EXPECT_FALSE(fs::exists(Own("corvell.txt")));
  EXPECT_EQ(Started("corvell"), "auto\n");
}

TEST_F(SelfUpdaterTest, ChangedFilesArePlacedInTheirNestedTargetsAndTheVersionRecorded) {
  const std::string logo = test::Pattern(70000), tool = "tool settings\n";
  box.Write("install/image/logo.jpg", "old picture");
  box.Write("install/unchanged.txt", "kept");
  Publish({{"image\\logo.jpg", "app_dir\\image", logo},
           {"tools\\tool.ini", "Program Files\\Vendor\\Tool", tool},
           {"unchanged.txt", "APP_DIR", "new text", "20250101000000"}},
          "two==signs\r\nno sign\r\n;remark=1\r\n");
  Serve();
  auto updater = Updater();
  EXPECT_EQ(updater->Update_Run(), Update_End::Agent);
  EXPECT_TRUE(updater->Complete());
  EXPECT_EQ(test::Read_File(Own("image/logo.jpg")), logo);
  EXPECT_EQ(test::Read_File(box.Drive_Root() + "Program Files/Vendor/Tool/tool.ini"), tool);
  EXPECT_EQ(test::Read_File(Own("unchanged.txt")), "kept");  // its date is older than the last run's
  EXPECT_FALSE(fs::exists(box.Drive_Root() + "Temp/queltafwauto"));
  EXPECT_EQ(Setting_Read(setting::userinfo_filever), "1.0.2");
  EXPECT_EQ(platform::Reg_Read_String(platform::Hive::Local_Machine, kUninstall, "DisplayVersion"), "1.0.2");
  EXPECT_FALSE(fs::exists(Own("update.dat")));
  EXPECT_NE(test::Read_File(Own("filedate_old.ini")).find("tools\\tool.ini=20261213120000"),
            std::string::npos);
  EXPECT_EQ(Started("corvell"), "auto\n");

  Frm_Main& w = updater->Window();
  const std::string log = w.Log();
  EXPECT_EQ(log.rfind(" " + Msg_Text(msg::desc20), 0), 0u) << log;
  for (Msg_Key key : {msg::desc46, msg::desc47, msg::desc49, msg::desc37, msg::desc39})
    EXPECT_NE(log.find("\n " + Msg_Text(key)), std::string::npos) << key.text;
  EXPECT_NE(log.find(Msg_Text(msg::desc40) + " => image/logo.jpg ( 68.4KB )"), std::string::npos) << log;
  EXPECT_EQ(w.findChild<QLabel*>("Label4")->text().toStdString(), Msg_Text(msg::desc85) + " 1.0.2");
  EXPECT_EQ(w.findChild<QLabel*>("lbl_Per")->text(), "100");
  EXPECT_EQ(w.findChild<QLabel*>("Pic_PicPrg")->width(), Frm_Main::kBarFullWidth);
  EXPECT_EQ(w.findChild<QLabel*>("lbl_downPro")->text().toStdString(),
            Msg_Text(msg::desc45) + " ( 2 / 2 => 14bytes )");
}

TEST_F(SelfUpdaterTest, ANewSelfUpdaterHandsOverToTheSwapTool) {
  Publish({{"pellix.new", "APP_DIR", "#!/bin/sh\nexit 0\n"}});
  Serve();
  auto updater = Updater();
  EXPECT_EQ(updater->Update_Run(), Update_End::Swap_Tool);
  EXPECT_EQ(test::Read_File(Own("pellix.new")), "#!/bin/sh\nexit 0\n");
  EXPECT_TRUE((fs::status(Own("pellix.new")).permissions() & fs::perms::owner_exec) != fs::perms::none);
  const std::string log = updater->Window().Log();
  EXPECT_EQ(log.substr(log.rfind('\n') + 1), " " + Msg_Text(msg::desc38));
  EXPECT_EQ(Started("swaptool"), "auto\n");
  EXPECT_FALSE(fs::exists(box.Path("corvell.args")));
}

TEST_F(SelfUpdaterTest, AFileCutOffMidwayIsResumedWhole) {
  const std::string body = test::Pattern(300000);
  Publish({{"big.bin", "APP_DIR", body}});
  Serve({"--drop-after", "100000"});
  auto updater = Updater();
  EXPECT_EQ(updater->Update_Run(), Update_End::Agent);
  EXPECT_TRUE(updater->Complete());
  EXPECT_EQ(test::Read_File(Own("big.bin")), body);
  EXPECT_EQ(Setting_Read(setting::userinfo_filever), "1.0.2");
}

TEST_F(SelfUpdaterTest, WhatDoesNotMatchTheManifestOrLeavesItsFolderIsNotPlacedNorRecorded) {
  struct Case {
    const char* what;
    Published file;
    std::string outside;  // a path that must not appear
  } cases[] = {
      {"wrong digest", {"a.txt", "APP_DIR", "body", "20261213120000", std::string(64, '0')}, ""},
      {"path leaves its folder", {"..\\escape.txt", "APP_DIR", "x"}, "escape.txt"},
      {"target leaves its folder", {"b.txt", "APP_DIR\\..\\..", "x"}, "../b.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(box.Path("corvell.args"));
    box.Write("install/filedate_old.ini", "[dateinfo]\r\nold.txt=1\r\n");
    Publish({c.file});
    Serve();
    auto updater = Updater();
    EXPECT_EQ(updater->Update_Run(), Update_End::Agent);
    EXPECT_FALSE(updater->Complete());
    EXPECT_FALSE(fs::exists(Own("a.txt")));
    if (!c.outside.empty()) {
      EXPECT_FALSE(fs::exists(box.Install() + c.outside));
    }
    EXPECT_FALSE(fs::exists(box.Root() + "/escape.txt"));
    EXPECT_EQ(Setting_Read(setting::userinfo_filever), "1.0.0");
    EXPECT_EQ(test::Read_File(Own("filedate_old.ini")),
              "[dateinfo]\r\nold.txt=1\r\n");  // fetched again next time
    EXPECT_EQ(Started("corvell"), "auto\n");
    server.reset();
  }
}

// With the maker's key installed, manifests count only when signed by it, and each file
// must carry a digest in them; without a key an unsigned server still updates.
TEST_F(SelfUpdaterTest, InstalledKeysRequireSignedManifestsAndADigestForEveryFile) {
  const Key_Pair maker = Key_Pair_Make(), stranger = Key_Pair_Make();
  Log_Folder_Make();
  struct Case {
    const char* what;
    bool key_installed;
    const Key_Pair* signer;  // none: the server does not sign
    std::string digest;      // as Published has it
    const char* log;         // the refusal's log line, "" when the file is placed
  } cases[] = {
      {"signed by the maker", true, &maker, "", ""},
      {"no key, unsigned server", false, nullptr, "-", ""},
      {"unsigned server", true, nullptr, "", "signature refused = no signature, /fwnewau/update.dat"},
      {"signed by another key", true, &stranger, "",
       "signature refused = signature not from an installed key, /fwnewau/update.dat"},
      {"file without digest", true, &maker, "-",
       "self-update file refused = no SHA-256 in the signed manifest, /fwnewau/data/a.txt"},
      {"file with another digest", true, &maker, std::string(64, 'a'),
       "self-update file refused = SHA-256 does not match the manifest, /fwnewau/data/a.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(box.Path("corvell.args"));
    fs::remove(Own("a.txt"));
    fs::remove(Own(kTrustedKeysName));
    if (c.key_installed) test::Trusted_Keys_Write(box, {maker});
    box.Write("install/filedate_old.ini", "[dateinfo]\r\nold.txt=1\r\n");
    Publish({{"a.txt", "APP_DIR", "body", "20261213120000", c.digest}});
    if (c.signer) {
      Serve({"--sign-key", test::Sign_Key_Write(box, *c.signer)});
    } else {
      Serve();
    }
    const std::string log_before = test::Read_File(Log_File_Path(platform::Clock_Now()));
    auto updater = Updater();
    EXPECT_EQ(updater->Update_Run(), Update_End::Agent);
    const std::string log = test::Read_File(Log_File_Path(platform::Clock_Now())).substr(log_before.size());
    if (*c.log) {
      EXPECT_FALSE(fs::exists(Own("a.txt")));
      EXPECT_NE(log.find(std::string(c.log) + "\r\n"), std::string::npos) << log;
      EXPECT_EQ(Setting_Read(setting::userinfo_filever), "1.0.0");
    } else {
      EXPECT_EQ(test::Read_File(Own("a.txt")), "body");
      EXPECT_EQ(log.find("refused"), std::string::npos) << log;
    }
    EXPECT_FALSE(fs::exists(box.Drive_Root() + "Temp/queltafwauto/a.txt"));  // nothing staged is left
    EXPECT_EQ(Started("corvell"), "auto\n");
    fs::remove(box.Path("keys/secret.key"));
    Setting_Write(setting::userinfo_filever, "1.0.0");
    server.reset();
  }
}

TEST_F(SelfUpdaterTest, AServerGoneForGoodEndsWithTheBoxAndStartsNothing) {
  Publish({{"a.txt", "APP_DIR", test::Pattern(5000)}});
  // The file's connection breaks (the small manifests come whole) and the probe never sees
  // the server again.
  Serve({"--drop-after", "1000", "--status", "/fwdrv/check.dat=503"});
  auto updater = Updater();
  EXPECT_EQ(updater->Update_Run(), Update_End::Nothing);
  ASSERT_EQ(updater->boxes.size(), 1u);
  EXPECT_EQ(updater->boxes[0].text, Msg_Text(msg::desc60) + "\r\n\r\n" + Msg_Text(msg::desc61));
  EXPECT_EQ(Setting_Read(setting::userinfo_filever), "1.0.0");
  EXPECT_FALSE(fs::exists(Own("filedate_old.ini")));
  EXPECT_FALSE(fs::exists(Own("a.txt")));
  platform::Events_Wait(300);
  EXPECT_FALSE(fs::exists(box.Path("corvell.args")));
  EXPECT_FALSE(fs::exists(box.Path("swaptool.args")));
}

TEST_F(SelfUpdaterTest, ARunCutShortBeforePlacingIsCompletedByTheNext) {
  // What a crash between fetching and placing leaves: staged files, old manifests, old files.
  box.Write("drive/Temp/queltafwauto/APP_DIR/a.txt", "half");
  box.Write("install/a.txt", "old");
  Publish({{"a.txt", "APP_DIR", "whole new text"}});
  Serve();
  auto updater = Updater();
  EXPECT_EQ(updater->Update_Run(), Update_End::Agent);
  EXPECT_EQ(test::Read_File(Own("a.txt")), "whole new text");
  EXPECT_EQ(Setting_Read(setting::userinfo_filever), "1.0.2");
}

TEST_F(SelfUpdaterTest, TheVersionFileIsTakenOnce) {
  box.Write("install/filever.dat", "1.0.2\r\nrest\r\n");
  EXPECT_EQ(New_Version_Take(box.Install(), 0), "1.0.2");
  EXPECT_FALSE(fs::exists(Own("filever.dat")));
  EXPECT_EQ(New_Version_Take(box.Install(), 0), "");
}

// A picture of the window as the user sees it during a run, for a person to look at.
TEST_F(SelfUpdaterTest, RendersTheWindowToAPicture) {
  const fs::path shots = fs::temp_directory_path() / "quelta-screens";
  fs::create_directories(shots);
  for (const char* lang : {"eng", "kor"}) {
    Lang_Code_Set(lang);
    auto updater = Updater();
    Frm_Main& w = updater->Window();
    w.Show();
    w.Version_Set(Msg_Text(msg::desc85) + " 1.0.2");
    w.Log_Set(" " + Msg_Text(msg::desc20));
    for (Msg_Key key : {msg::desc46, msg::desc47}) w.Log_Append(Msg_Text(key));
    w.Log_Append(Msg_Text(msg::desc40) + " => image/logo.jpg ( 68.4KB )");
    w.Down_Pro_Set(Msg_Text(msg::desc45) + " ( 1 / 2 => 68.4KB )");
    w.Bar_Visible_Set(true);
    w.Progress_Set(45000, 70014);
    EXPECT_TRUE(w.grab().toImage().save(
        QString::fromStdString((shots / ("pellix_frmMain_" + std::string(lang) + ".png")).string())));
  }
  Lang_Code_Set("eng");
}

}  // namespace
}  // namespace quelta
