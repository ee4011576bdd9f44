// Whole runs of the self-updater against fwserver in a sandbox: the manifests it reads, the
// files it places, what it records and which program it starts with which argument.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>
#include <filesystem>
#include <functional>
#include <optional>
#include <sys/stat.h>

#include "common/http_transfer.h"
#include "common/messages.h"
#include "common/activity_log.h"
#include "common/settings.h"
#include "common/signed_reply.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "selfupdate/frm_main.h"
#include "selfupdate/manifests.h"
#include "selfupdate/self_updater.h"
#include "tests/support/eventually.h"
#include "tests/support/fwserver_runner.h"
#include "tests/support/picture.h"
#include "tests/support/write_denied.h"
#include "tests/support/product.h"
#include "tests/support/sandbox.h"
#include "tests/support/signing.h"
#include "tests/tools/fwserver/data_folder.h"

namespace fs = std::filesystem;

namespace quelta {
namespace {

constexpr const char* kGuid = "{QUELTA-TEST}";
const QSize kWindowSize(500, 327);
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

// The digest the date manifest gives a file, "" for none.
std::string Digest_Of(const Published& f) {
  if (f.digest == "-") return "";
  return f.digest.empty() ? Sha256(f.body) : f.digest;
}

// The program release a file set makes, as the maker names it in the manifests and signs it.
struct Release_Offer {
  std::string version;               // "": the manifests name no release
  const Key_Pair* signer = nullptr;  // none: filedate.ini carries no signature
};

// update.dat of a file set, with its release remark.
std::string List_Text(const std::vector<Published>& files, const std::string& extra_lines,
                      const std::string& release) {
  std::string list = "; program files\r\n";
  if (!release.empty()) list += kReleaseRemark + release + "\r\n";
  list += "[files]\r\n" + extra_lines;
  for (const Published& f : files) list += f.key + "=" + f.target + "\r\n";
  return list;
}

// filedate.ini's section naming the release and carrying its signature.
std::string Release_Section(const std::vector<Published>& files, const Release_Offer& offer) {
  if (offer.version.empty()) return "";
  std::string section =
      std::string("[") + kReleaseSection + "]\r\n" + kReleaseVersionKey + "=" + offer.version + "\r\n";
  if (offer.signer) {
    Program_Release release{offer.version, {}};
    for (const Published& f : files) release.files.push_back({f.key, f.target, f.body.size(), Digest_Of(f)});
    section +=
        std::string(kReleaseSignatureKey) + "=" + Release_Sign(offer.signer->secret_key, release) + "\r\n";
  }
  return section;
}

// Answers every message box with OK and keeps it, and keeps how each run ended.
class Test_Updater : public Self_Updater {
 public:
  Test_Updater(Program_Context& ctx, const std::string& own_folder, const std::string& new_version,
               Self_Update_Timing timing)
      : Self_Updater(ctx, own_folder, new_version, std::move(timing)) {
    connect(this, &Self_Updater::finished, this, [this](Update_End end) { ends.push_back(end); });
  }
  Box_Answer Message_Box(const Message_Box_Request& box) override {
    boxes.push_back(box);
    return Box_Answer::Ok;
  }
  std::vector<Message_Box_Request> boxes;
  std::vector<Update_End> ends;
};

// Starts a run and waits for its end; nothing when it did not end in time. Its end is
// signalled once, and never from inside Start.
std::optional<Update_End> Run_To_End(Test_Updater& updater) {
  updater.ends.clear();
  updater.Start();
  EXPECT_TRUE(updater.ends.empty()) << "finished from inside Start";
  if (!test::Eventually([&] { return !updater.ends.empty(); }, 60000)) return std::nullopt;
  EXPECT_EQ(updater.ends.size(), 1u);
  EXPECT_FALSE(updater.Running());
  return updater.ends.front();
}

class SelfUpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::Install_Product(box));  // messages and pictures, as an installed system has them
    server_data.Write("fwdrv/check.dat", "ok");
    EXPECT_TRUE(Setting_Write(box.Ctx(), setting::userinfo_guid, kGuid));
    EXPECT_TRUE(Setting_Write(box.Ctx(), setting::userinfo_filedate, "20260101000000"));
    EXPECT_TRUE(Setting_Write(box.Ctx(), setting::userinfo_filever, "1.0.0"));
    // The agent is a real process under its own name, so that stopping it can be seen.
    ::setenv("QUELTA_FAKE_NOTES", box.Root().c_str(), 1);
    fs::copy_file(QUELTA_FAKE_AGENT, Own("corvell"), fs::copy_options::overwrite_existing);
    test::Install_Script(box, "swaptool", "echo \"$@\" >> \"" + box.Path("swaptool.args") + "\"\n");
  }
  void TearDown() override { ::unsetenv("QUELTA_FAKE_NOTES"); }
  // The server's file set: update.dat, filedate.ini and the data files, as one release when
  // the offer names one.
  void Publish(const std::vector<Published>& files, const std::string& extra_lines = "",
               const Release_Offer& offer = {}) {
    std::string dates = "[dateinfo]\r\n", sizes = "[sizeinfo]\r\n", digests = "[sha256info]\r\n";
    for (const Published& f : files) {
      dates += f.key + "=" + f.date + "\r\n";
      sizes += f.key + "=" + std::to_string(f.body.size()) + "\r\n";
      if (f.digest != "-") digests += f.key + "=" + Digest_Of(f) + "\r\n";
      std::string path = f.key;
      std::replace(path.begin(), path.end(), '\\', '/');
      server_data.Write("fwnewau/data/" + path, f.body);
    }
    server_data.Write("fwnewau/update.dat", List_Text(files, extra_lines, offer.version));
    server_data.Write("fwnewau/filedate.ini", Release_Section(files, offer) + dates + sizes + digests);
  }
  // Serves the data folder; the server logs each request into requests when it is named.
  void Serve(const std::vector<std::string>& options = {}, const std::string& requests = "") {
    server = std::make_unique<test::Fw_Server>(server_data.Data(), options, requests);
    ASSERT_TRUE(server->Started());
    EXPECT_TRUE(Setting_Write(box.Ctx(), setting::userinfo_sitename, server->Base_Url()));
  }
  // A run offered the version as filever.dat names it.
  std::unique_ptr<Test_Updater> Updater(const std::string& offered = "1.0.2") {
    Self_Update_Timing quick;
    quick.agent_stop_ms = quick.log_pause_ms = 0;
    quick.probe_pause_ms = 50;
    quick.give_up_pass = 4;
    quick.answer_pauses_ms = {50};
    return std::make_unique<Test_Updater>(box.Ctx(), box.Install(), offered, quick);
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
  // The window's closing lines say the update could not be completed, why, and what comes
  // next; no line claims success; the installed version stays recorded.
  void Expect_Failure_Lines(Self_Updater& updater, Msg_Key cause, const std::string& file,
                            const std::string& installed = "1.0.0") {
    ASSERT_TRUE(updater.Failure().has_value());
    EXPECT_EQ(updater.Failure()->cause.text, std::string(cause.text));
    const std::string log = updater.Window().Log();
    const std::string closing = "\n " + Msg_Text(box.Ctx(), msg::desc301) + "\n " +
                                Msg_Text(box.Ctx(), cause) + " => " + file + "\n " +
                                Msg_Text(box.Ctx(), msg::desc310);
    EXPECT_TRUE(log.ends_with(closing)) << log;
    for (Msg_Key success : {msg::desc37, msg::desc38, msg::desc39})
      EXPECT_EQ(log.find(Msg_Text(box.Ctx(), success)), std::string::npos) << success.text << " in " << log;
    EXPECT_EQ(Setting_Read(box.Ctx(), setting::userinfo_filever), installed);
    EXPECT_EQ(platform::Reg_Read_String(platform::Hive::Local_Machine, kUninstall, "DisplayVersion"), "");
  }
  std::string Staged(const std::string& relative) const {
    return box.Drive_Root() + "Temp/queltafwauto/" + relative;
  }
  // A fresh start for a run that brings one big file: nothing staged or placed, the old
  // version and the old dates recorded.
  void Big_File_Publish(const std::string& body, const std::string& old_dates) {
    fs::remove(box.Path("corvell.args"));
    fs::remove_all(Staged(""));
    fs::remove(Own("big.bin"));
    box.Write("install/filedate_old.ini", old_dates);
    EXPECT_TRUE(Setting_Write(box.Ctx(), setting::userinfo_filever, "1.0.0"));
    Publish({{"big.bin", "APP_DIR", body}});
  }
  // Today's activity log as it stands.
  std::string Activity_Log() { return test::Read_File(Log_File_Path(box.Ctx(), box.Ctx().Now())); }

  test::Sandbox box;
  test::Data_Folder server_data;
  std::unique_ptr<test::Fw_Server> server;
};

TEST_F(SelfUpdaterTest, NothingChangedSwapsTheManifestsAndStartsTheAgent) {
  Publish({{"corvell.txt", "APP_DIR", "same"}});
  box.Write("install/filedate_old.ini", "[dateinfo]\r\ncorvell.txt=20261213120000\r\n");
  Serve();
  auto updater = Updater();
  EXPECT_EQ(Run_To_End(*updater), Update_End::Agent);
  EXPECT_FALSE(updater->Window().isVisible());
  EXPECT_FALSE(fs::exists(Own("update.dat")));
  EXPECT_FALSE(fs::exists(Own("filedate.ini")));
  EXPECT_NE(test::Read_File(Own("filedate_old.ini")).find("sizeinfo"), std::string::npos);  // the new one
  EXPECT_EQ(Setting_Read(box.Ctx(), setting::userinfo_filever), "1.0.0");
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
  EXPECT_EQ(Run_To_End(*updater), Update_End::Agent);
  EXPECT_TRUE(updater->Complete());
  EXPECT_EQ(test::Read_File(Own("image/logo.jpg")), logo);
  EXPECT_EQ(test::Read_File(box.Drive_Root() + "Program Files/Vendor/Tool/tool.ini"), tool);
  EXPECT_EQ(test::Read_File(Own("unchanged.txt")), "kept");  // its date is older than the last run's
  EXPECT_FALSE(fs::exists(box.Drive_Root() + "Temp/queltafwauto"));
  EXPECT_EQ(Setting_Read(box.Ctx(), setting::userinfo_filever), "1.0.2");
  EXPECT_EQ(platform::Reg_Read_String(platform::Hive::Local_Machine, kUninstall, "DisplayVersion"), "1.0.2");
  EXPECT_FALSE(fs::exists(Own("update.dat")));
  EXPECT_NE(test::Read_File(Own("filedate_old.ini")).find("tools\\tool.ini=20261213120000"),
            std::string::npos);
  EXPECT_EQ(Started("corvell"), "auto\n");

  Frm_Main& w = updater->Window();
  const std::string log = w.Log();
  EXPECT_EQ(log.rfind(" " + Msg_Text(box.Ctx(), msg::desc20), 0), 0u) << log;
  for (Msg_Key key : {msg::desc46, msg::desc47, msg::desc49, msg::desc37, msg::desc39})
    EXPECT_NE(log.find("\n " + Msg_Text(box.Ctx(), key)), std::string::npos) << key.text;
  EXPECT_NE(log.find(Msg_Text(box.Ctx(), msg::desc40) + " => image/logo.jpg ( 68.4KB )"), std::string::npos)
      << log;
  EXPECT_EQ(w.findChild<QLabel*>("Label4")->text().toStdString(),
            Msg_Text(box.Ctx(), msg::desc85) + " 1.0.2");
  EXPECT_EQ(w.findChild<QLabel*>("lbl_Per")->text(), "100");
  EXPECT_EQ(w.findChild<QLabel*>("Pic_PicPrg")->width(), Frm_Main::kBarFullWidth);
  EXPECT_EQ(w.findChild<QLabel*>("lbl_downPro")->text().toStdString(),
            Msg_Text(box.Ctx(), msg::desc45) + " ( 2 / 2 => 14bytes )");
}

TEST_F(SelfUpdaterTest, ANewSelfUpdaterHandsOverToTheSwapTool) {
  Publish({{"pellix.new", "APP_DIR", "#!/bin/sh\nexit 0\n"}});
  Serve();
  auto updater = Updater();
  EXPECT_EQ(Run_To_End(*updater), Update_End::Swap_Tool);
  EXPECT_EQ(test::Read_File(Own("pellix.new")), "#!/bin/sh\nexit 0\n");
  EXPECT_TRUE((fs::status(Own("pellix.new")).permissions() & fs::perms::owner_exec) != fs::perms::none);
  const std::string log = updater->Window().Log();
  EXPECT_EQ(log.substr(log.rfind('\n') + 1), " " + Msg_Text(box.Ctx(), msg::desc38));
  EXPECT_EQ(Started("swaptool"), "auto\n");
  EXPECT_FALSE(fs::exists(box.Path("corvell.args")));
}

TEST_F(SelfUpdaterTest, AFileCutOffMidwayIsResumedWhole) {
  const std::string body = test::Pattern(300000);
  Publish({{"big.bin", "APP_DIR", body}});
  Serve({"--drop-after", "100000"});
  auto updater = Updater();
  EXPECT_EQ(Run_To_End(*updater), Update_End::Agent);
  EXPECT_TRUE(updater->Complete());
  EXPECT_EQ(test::Read_File(Own("big.bin")), body);
  EXPECT_EQ(Setting_Read(box.Ctx(), setting::userinfo_filever), "1.0.2");
}

TEST_F(SelfUpdaterTest, WhatDoesNotMatchTheManifestOrLeavesItsFolderIsNotPlacedNorRecorded) {
  struct Case {
    const char* what;
    Published file;
    std::string outside;  // a path that must not appear
    Msg_Key cause;        // what the window's closing lines say of the file
    std::string shown;
  } cases[] = {
      {"wrong digest",
       {"a.txt", "APP_DIR", "body", "20261213120000", std::string(64, '0')},
       "",
       msg::desc304,
       "a.txt"},
      {"wrong size", {"a.txt", "APP_DIR", "body", "20261213120000"}, "", msg::desc303, "a.txt"},
      {"path leaves its folder",
       {"..\\escape.txt", "APP_DIR", "x"},
       "escape.txt",
       msg::desc305,
       "..\\escape.txt"},
      {"target leaves its folder", {"b.txt", "APP_DIR\\..\\..", "x"}, "../b.txt", msg::desc305, "b.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(box.Path("corvell.args"));
    box.Write("install/filedate_old.ini", "[dateinfo]\r\nold.txt=1\r\n");
    Publish({c.file});
    if (std::string(c.what) == "wrong size") server_data.Write("fwnewau/data/a.txt", "longer body");
    Serve();
    auto updater = Updater();
    EXPECT_EQ(Run_To_End(*updater), Update_End::Agent);
    EXPECT_FALSE(updater->Complete());
    Expect_Failure_Lines(*updater, c.cause, c.shown);
    EXPECT_FALSE(fs::exists(Own("a.txt")));
    if (!c.outside.empty()) {
      EXPECT_FALSE(fs::exists(box.Install() + c.outside));
    }
    EXPECT_FALSE(fs::exists(box.Root() + "/escape.txt"));
    EXPECT_EQ(Setting_Read(box.Ctx(), setting::userinfo_filever), "1.0.0");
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
  Log_Folder_Make(box.Ctx());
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
    const std::string log_before = test::Read_File(Log_File_Path(box.Ctx(), box.Ctx().Now()));
    auto updater = Updater();
    EXPECT_EQ(Run_To_End(*updater), Update_End::Agent);
    const std::string log =
        test::Read_File(Log_File_Path(box.Ctx(), box.Ctx().Now())).substr(log_before.size());
    if (*c.log) {
      EXPECT_FALSE(fs::exists(Own("a.txt")));
      EXPECT_NE(log.find(std::string(c.log) + "\r\n"), std::string::npos) << log;
      EXPECT_EQ(Setting_Read(box.Ctx(), setting::userinfo_filever), "1.0.0");
    } else {
      EXPECT_EQ(test::Read_File(Own("a.txt")), "body");
      EXPECT_EQ(log.find("refused"), std::string::npos) << log;
    }
    EXPECT_FALSE(fs::exists(box.Drive_Root() + "Temp/queltafwauto/a.txt"));  // nothing staged is left
    EXPECT_EQ(Started("corvell"), "auto\n");
    fs::remove(box.Path("keys/secret.key"));
    EXPECT_TRUE(Setting_Write(box.Ctx(), setting::userinfo_filever, "1.0.0"));
    server.reset();
  }
}

// With release.keys installed only a release the maker signed is placed; with or without
// them the manifests must name one release, newer than the installed one. A refused release
// has nothing fetched, placed or recorded, keeps the old date manifest and says why.
TEST_F(SelfUpdaterTest, OnlyOneSignedReleaseNewerThanTheInstalledIsPlaced) {
  const Key_Pair maker = Key_Pair_Make(), stranger = Key_Pair_Make();
  Log_Folder_Make(box.Ctx());
  const std::string old_dates = "[dateinfo]\r\nold.txt=1\r\n";
  // 1.0.2 brings a file that 1.0.1 does not have.
  const std::vector<Published> release_101 = {{"a.txt", "APP_DIR", "text of 1.0.1", "20261101000000"}},
                               release_102 = {{"a.txt", "APP_DIR", "text of 1.0.2"},
                                              {"doc\\b.txt", "APP_DIR\\doc", "only in 1.0.2"}};
  struct Case {
    const char* what;
    bool release_keys;
    bool sealed;                // trusted.keys installed, the server seals its replies
    const Key_Pair* signer;     // signs the release filedate.ini names; none: unsigned
    std::string listed, dated;  // the release update.dat and filedate.ini come from ("": unnamed)
    std::string offered;        // filever.dat's version
    std::string installed;      // [userinfo] filever
    bool tampered;              // a.txt's bytes on the server differ from its signed digest
    std::string refused;        // the activity log's line; "" when the release is placed
  } cases[] = {
      {"signed by the installed key", true, true, &maker, "1.0.2", "1.0.2", "1.0.2", "1.0.0", false, ""},
      {"named, no release keys", false, false, nullptr, "1.0.2", "1.0.2", "1.0.2", "1.0.0", false, ""},
      {"signed by another key", true, false, &stranger, "1.0.2", "1.0.2", "1.0.2", "1.0.0", false,
       "self-update refused = signature not from an installed release key"},
      {"unsigned", true, false, nullptr, "1.0.2", "1.0.2", "1.0.2", "1.0.0", false,
       "self-update refused = signature missing"},
      {"named by neither manifest", true, false, &maker, "", "", "1.0.2", "1.0.0", false,
       "self-update refused = no release named in update.dat"},
      {"two releases mixed", true, false, &maker, "1.0.1", "1.0.2", "1.0.2", "1.0.0", false,
       "self-update refused = two releases mixed: update.dat 1.0.1, filedate.ini 1.0.2, filever.dat 1.0.2"},
      {"two releases mixed, no release keys", false, false, nullptr, "1.0.1", "1.0.2", "1.0.2", "1.0.0",
       false,
       "self-update refused = two releases mixed: update.dat 1.0.1, filedate.ini 1.0.2, filever.dat 1.0.2"},
      {"an older release replayed", true, false, &maker, "1.0.1", "1.0.1", "1.0.1", "1.0.2", false,
       "self-update refused = not newer than the installed 1.0.2"},
      {"the installed release replayed", true, false, &maker, "1.0.2", "1.0.2", "1.0.2", "1.0.2", false,
       "self-update refused = not newer than the installed 1.0.2"},
      {"bytes other than the signed digest", true, false, &maker, "1.0.2", "1.0.2", "1.0.2", "1.0.0", true,
       "self-update file refused = SHA-256 does not match the manifest, /fwnewau/data/a.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"a.txt", "doc/b.txt", kReleaseKeysName, kTrustedKeysName}) fs::remove(Own(name));
    fs::remove(box.Path("corvell.args"));
    fs::remove_all(Staged(""));
    box.Write("install/filedate_old.ini", old_dates);
    EXPECT_TRUE(Setting_Write(box.Ctx(), setting::userinfo_filever, c.installed));
    if (c.release_keys) test::Release_Keys_Write(box, {maker});
    if (c.sealed) test::Trusted_Keys_Write(box, {maker});
    Publish(c.dated == "1.0.1" ? release_101 : release_102, "", {c.dated, c.signer});
    server_data.Write("fwnewau/update.dat",
                      List_Text(c.listed == "1.0.1" ? release_101 : release_102, "", c.listed));
    if (c.tampered) server_data.Write("fwnewau/data/a.txt", "text of 1.0.X");  // the signed size
    const std::string requests = box.Path("fwserver.log");
    fs::remove(requests);
    std::vector<std::string> options;
    if (c.sealed) options = {"--sign-key", test::Sign_Key_Write(box, maker)};
    Serve(options, requests);
    const std::string log_before = Activity_Log();
    auto updater = Updater(c.offered);
    EXPECT_EQ(Run_To_End(*updater), Update_End::Agent);
    const std::string log = Activity_Log().substr(log_before.size());
    EXPECT_EQ(Started("corvell"), "auto\n");
    if (c.refused.empty()) {
      EXPECT_TRUE(updater->Complete()) << updater->Window().Log();
      EXPECT_EQ(test::Read_File(Own("a.txt")), "text of 1.0.2");
      EXPECT_EQ(test::Read_File(Own("doc/b.txt")), "only in 1.0.2");
      EXPECT_EQ(Setting_Read(box.Ctx(), setting::userinfo_filever), "1.0.2");
      EXPECT_EQ(platform::Reg_Read_String(platform::Hive::Local_Machine, kUninstall, "DisplayVersion"),
                "1.0.2");
      EXPECT_EQ(log.find("refused"), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find(c.refused + "\r\n"), std::string::npos) << log;
      EXPECT_FALSE(fs::exists(Own("a.txt")));
      EXPECT_EQ(test::Read_File(Own("filedate_old.ini")), old_dates);
      if (c.tampered) {
        Expect_Failure_Lines(*updater, msg::desc304, "a.txt", c.installed);
      } else {
        // Refused as a whole: the window says so as after any failure, and nothing came.
        Expect_Failure_Lines(*updater, msg::desc311, c.offered, c.installed);
        const std::string lines = updater->Window().Log();
        EXPECT_TRUE(lines.starts_with(" " + Msg_Text(box.Ctx(), msg::desc20) + "\n " +
                                      Msg_Text(box.Ctx(), msg::desc46) + "\n "))
            << lines;
        EXPECT_FALSE(fs::exists(Own("doc/b.txt")));
        EXPECT_FALSE(fs::exists(Own("update.dat")));
        EXPECT_FALSE(fs::exists(Own("filedate.ini")));
        EXPECT_FALSE(fs::exists(Staged("")));
        const std::string served = test::Read_File(requests);
        EXPECT_NE(served.find("GET /fwnewau/filedate.ini"), std::string::npos) << served;
        EXPECT_EQ(served.find("/fwnewau/data/"), std::string::npos) << served;
        EXPECT_EQ(log.find("self-update incomplete"), std::string::npos) << log;
      }
    }
    EXPECT_TRUE(platform::Reg_Write_String(platform::Hive::Local_Machine, kUninstall, "DisplayVersion", ""));
    server.reset();
  }
}

TEST_F(SelfUpdaterTest, AServerGoneForGoodEndsWithTheBoxAndStartsNothing) {
  Publish({{"a.txt", "APP_DIR", test::Pattern(5000)}});
  // The file's connection breaks (the small manifests come whole) and the probe never sees
  // the server again.
  Serve({"--drop-after", "1000", "--status", "/fwdrv/check.dat=503"});
  auto updater = Updater();
  EXPECT_EQ(Run_To_End(*updater), Update_End::Nothing);
  ASSERT_EQ(updater->boxes.size(), 1u);
  EXPECT_EQ(updater->boxes[0].text,
            Msg_Text(box.Ctx(), msg::desc60) + "\r\n\r\n" + Msg_Text(box.Ctx(), msg::desc61));
  EXPECT_EQ(Setting_Read(box.Ctx(), setting::userinfo_filever), "1.0.0");
  EXPECT_FALSE(fs::exists(Own("filedate_old.ini")));
  EXPECT_FALSE(fs::exists(Own("a.txt")));
  EXPECT_FALSE(test::Eventually(
      [&] { return fs::exists(box.Path("corvell.args")) || fs::exists(box.Path("swaptool.args")); }, 300));
}

TEST_F(SelfUpdaterTest, ARunCutShortBeforePlacingIsCompletedByTheNext) {
  // What a crash between fetching and placing leaves: staged files, old manifests, old files.
  box.Write("drive/Temp/queltafwauto/APP_DIR/a.txt", "half");
  box.Write("install/a.txt", "old");
  Publish({{"a.txt", "APP_DIR", "whole new text"}});
  Serve();
  auto updater = Updater();
  EXPECT_EQ(Run_To_End(*updater), Update_End::Agent);
  EXPECT_EQ(test::Read_File(Own("a.txt")), "whole new text");
  EXPECT_EQ(Setting_Read(box.Ctx(), setting::userinfo_filever), "1.0.2");
}

TEST_F(SelfUpdaterTest, TheVersionFileIsTakenOnce) {
  box.Write("install/filever.dat", "1.0.2\r\nrest\r\n");
  EXPECT_EQ(New_Version_Take(box.Ctx()), "1.0.2");
  EXPECT_FALSE(fs::exists(Own("filever.dat")));
  EXPECT_EQ(New_Version_Take(box.Ctx()), "");
}

// A manifest that does not come leaves the old one the reference, so the change is not taken
// for installed: the next run with both manifests places it.
TEST_F(SelfUpdaterTest, AManifestThatDoesNotComeLosesNoUpdate) {
  const std::string old_dates = "[dateinfo]\r\na.txt=20260601000000\r\n";
  std::string remarks;  // a file list long enough to be cut before its entry
  for (int i = 0; i < 100; ++i) remarks += "; remark line " + std::to_string(i) + "\r\n";
  struct Case {
    const char* what;
    std::vector<std::string> faults;
    std::string lines_before;
  } cases[] = {
      {"file list not found", {"--status", "/fwnewau/update.dat=404"}, ""},
      {"date manifest not found", {"--status", "/fwnewau/filedate.ini=404"}, ""},
      {"file list cut off", {"--drop-after", "1000"}, remarks},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(box.Path("corvell.args"));
    box.Write("install/filedate_old.ini", old_dates);
    box.Write("install/a.txt", "old text");
    EXPECT_TRUE(Setting_Write(box.Ctx(), setting::userinfo_filever, "1.0.0"));
    Publish({{"a.txt", "APP_DIR", "new text"}}, c.lines_before);
    Serve(c.faults);
    auto updater = Updater();
    EXPECT_EQ(Run_To_End(*updater), Update_End::Agent);
    EXPECT_EQ(updater->Window().Log(), "");  // never shown: nothing was compared
    EXPECT_EQ(test::Read_File(Own("filedate_old.ini")), old_dates);
    EXPECT_FALSE(fs::exists(Own("update.dat")));
    EXPECT_FALSE(fs::exists(Own("filedate.ini")));
    EXPECT_EQ(test::Read_File(Own("a.txt")), "old text");
    EXPECT_EQ(Setting_Read(box.Ctx(), setting::userinfo_filever), "1.0.0");
    EXPECT_EQ(Started("corvell"), "auto\n");

    // The server serves both again.
    fs::remove(box.Path("corvell.args"));
    Serve();
    auto next = Updater();
    EXPECT_EQ(Run_To_End(*next), Update_End::Agent);
    EXPECT_TRUE(next->Complete());
    EXPECT_EQ(test::Read_File(Own("a.txt")), "new text");
    EXPECT_NE(test::Read_File(Own("filedate_old.ini")).find("a.txt=20261213120000"), std::string::npos);
    EXPECT_EQ(Setting_Read(box.Ctx(), setting::userinfo_filever), "1.0.2");
    EXPECT_EQ(Started("corvell"), "auto\n");
  }
}

// A file that cannot be placed is no success: the window says why, nothing is recorded, the
// staged files stay good for the next run, and that run completes.
TEST_F(SelfUpdaterTest, AFailedPlacementSaysWhyAndTheNextRunCompletes) {
  const std::string manual = test::Pattern(5000), text = "a text";
  struct Case {
    const char* what;
    Msg_Key cause;
    std::string file;    // the place the closing line names
    bool manual_staged;  // the manual was fetched before its placement failed
  } cases[] = {
      {"folder without write permission", msg::desc306, "doc/manual.txt", true},
      {"a file where the folder must be", msg::desc307, "doc/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(box.Path("corvell.args"));
    fs::remove_all(Own("doc"));
    fs::remove(Own("a.txt"));
    box.Write("install/filedate_old.ini", "[dateinfo]\r\nold.txt=1\r\n");
    Publish({{"doc\\manual.txt", "APP_DIR\\doc", manual}, {"a.txt", "APP_DIR", text}});
    std::unique_ptr<test::Write_Denied> denied;
    if (c.manual_staged) {
      box.Write("install/doc/manual.txt", "old manual");
      denied = std::make_unique<test::Write_Denied>(Own("doc"));
      if (!denied->Held()) {
        ADD_FAILURE() << "this machine cannot take the write right from the test user";
        continue;
      }
    } else {
      box.Write("install/doc", "a file");
    }
    Serve();
    auto updater = Updater();
    EXPECT_EQ(Run_To_End(*updater), Update_End::Agent);
    EXPECT_FALSE(updater->Complete());
    Expect_Failure_Lines(*updater, c.cause, Own(c.file));
    EXPECT_EQ(test::Read_File(Own("filedate_old.ini")), "[dateinfo]\r\nold.txt=1\r\n");
    EXPECT_EQ(Started("corvell"), "auto\n");
    // The staged files are whole and stay for the next run.
    EXPECT_EQ(test::Read_File(Staged("APP_DIR/a.txt")), text);
    EXPECT_EQ(test::Read_File(Staged("APP_DIR/doc/manual.txt")), c.manual_staged ? manual : "");
    Frm_Main& w = updater->Window();
    w.Show();
    EXPECT_TRUE(test::Picture_Saved(
        w, kWindowSize, std::string("pellix_failed_") + (c.manual_staged ? "denied" : "in_the_way")));
    w.hide();

    // The obstacle gone, the next run completes; what was staged whole is not fetched again.
    denied.reset();
    if (!c.manual_staged) fs::remove(Own("doc"));
    fs::remove(box.Path("corvell.args"));
    std::vector<std::string> options = {"--status", "/fwnewau/data/a.txt=404"};
    if (c.manual_staged) options.insert(options.end(), {"--status", "/fwnewau/data/doc/manual.txt=404"});
    Serve(options);
    auto next = Updater();
    EXPECT_EQ(Run_To_End(*next), Update_End::Agent);
    EXPECT_TRUE(next->Complete()) << next->Window().Log();
    EXPECT_EQ(test::Read_File(Own("doc/manual.txt")), manual);
    EXPECT_EQ(test::Read_File(Own("a.txt")), text);
    EXPECT_EQ(Setting_Read(box.Ctx(), setting::userinfo_filever), "1.0.2");
    EXPECT_FALSE(fs::exists(Staged("")));
    EXPECT_EQ(Started("corvell"), "auto\n");
    EXPECT_TRUE(Setting_Write(box.Ctx(), setting::userinfo_filever, "1.0.0"));
    EXPECT_TRUE(platform::Reg_Write_String(platform::Hive::Local_Machine, kUninstall, "DisplayVersion", ""));
  }
}

// What an earlier run staged is taken up only while the server dates the file the same.
TEST_F(SelfUpdaterTest, AStagedFileOfAnotherDateIsFetchedAgain) {
  box.Write("drive/Temp/queltafwauto/APP_DIR/a.txt", "older");
  box.Write("drive/Temp/queltafwauto/staged.ini", "[dateinfo]\r\na.txt=20261101000000\r\n");
  box.Write("drive/Temp/queltafwauto/APP_DIR/gone.txt", "from a file no longer listed");
  Publish({{"a.txt", "APP_DIR", "newer", "20261213120000", "-"}});  // no digest: only the date tells
  Serve();
  auto updater = Updater();
  EXPECT_EQ(Run_To_End(*updater), Update_End::Agent);
  EXPECT_TRUE(updater->Complete());
  EXPECT_EQ(test::Read_File(Own("a.txt")), "newer");
  EXPECT_FALSE(fs::exists(Own("gone.txt")));
  EXPECT_FALSE(fs::exists(Staged("")));
}

// The agent must not run while its files are replaced.
TEST_F(SelfUpdaterTest, TheAgentIsStoppedBeforeAnyFileIsReplaced) {
  box.Write("install/a.txt", "old");
  Publish({{"a.txt", "APP_DIR", "new"}, {"b.txt", "APP_DIR", "b"}});
  Serve();
  ASSERT_TRUE(platform::Process_Start_Detached(Own("corvell"), {"resident"}, box.Install()));
  ASSERT_TRUE(test::Eventually([&] { return fs::exists(box.Path("corvell.ready")); }, 5000));
  auto updater = Updater();
  EXPECT_EQ(Run_To_End(*updater), Update_End::Agent);
  const std::string ended = test::Read_File(box.Path("corvell.ended"));
  ASSERT_FALSE(ended.empty()) << "the running agent was not ended";
  for (const char* name : {"a.txt", "b.txt"}) {
    struct stat st {};
    ASSERT_EQ(::stat(Own(name).c_str(), &st), 0) << name;
    EXPECT_LE(std::stoll(ended), st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec) << name;
  }
  EXPECT_EQ(test::Read_File(Own("a.txt")), "new");
  EXPECT_EQ(Started("corvell"), "auto\n");
}

// Closing the window (or the session's end, which asks the same) stops a run within about
// a second: the file being fetched stays a part beside its date note, nothing is placed or
// recorded, the manifests stay and the agent is started as after any incomplete run. The
// next run resumes the part and completes.
TEST_F(SelfUpdaterTest, ACancelledFetchKeepsItsPartAndTheNextRunResumesIt) {
  const std::string body = test::Pattern(1000000), old_dates = "[dateinfo]\r\nold.txt=1\r\n";
  Log_Folder_Make(box.Ctx());
  struct Case {
    const char* what;
    std::function<void(Test_Updater&)> cancel;
  } cases[] = {
      {"cancelled", [](Test_Updater& u) { u.Cancel(); }},
      {"window closed", [](Test_Updater& u) { u.Window().close(); }},
      {"close mark clicked",
       [](Test_Updater& u) { QTest::mouseClick(u.Window().findChild<QLabel*>("img_Exit"), Qt::LeftButton); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Big_File_Publish(body, old_dates);
    Serve({"--stall-after", "100000"});  // the file's transfer hangs after this much
    const std::string log_before = Activity_Log();
    auto updater = Updater();
    updater->Start();
    ASSERT_TRUE(
        test::Eventually([&] { return platform::File_Length(Staged("APP_DIR/big.bin")) > 0; }, 20000));
    c.cancel(*updater);
    ASSERT_TRUE(test::Eventually([&] { return !updater->ends.empty(); }, 3000)) << "the run did not stop";
    EXPECT_EQ(updater->ends, std::vector<Update_End>{Update_End::Agent});
    EXPECT_TRUE(updater->Cancelled());
    EXPECT_FALSE(updater->Complete());
    EXPECT_FALSE(updater->Window().isVisible());
    const int64_t part = platform::File_Length(Staged("APP_DIR/big.bin"));
    EXPECT_GT(part, 0);
    EXPECT_LE(part, 100000);
    EXPECT_EQ(Ini_Read(Staged("staged.ini"), kDateSection, "big.bin", 128), "20261213120000");
    EXPECT_FALSE(fs::exists(Own("big.bin")));
    EXPECT_EQ(Setting_Read(box.Ctx(), setting::userinfo_filever), "1.0.0");
    EXPECT_EQ(test::Read_File(Own("filedate_old.ini")), old_dates);
    const std::string log = Activity_Log().substr(log_before.size());
    EXPECT_NE(log.find("self-update cancelled = fetch big.bin\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("self-update incomplete"), std::string::npos) << log;
    // The window's log stops where the run stopped: no closing lines.
    const std::string lines = updater->Window().Log();
    EXPECT_TRUE(lines.ends_with(Msg_Text(box.Ctx(), msg::desc40) + " => big.bin ( 976.6KB )")) << lines;
    EXPECT_EQ(Started("corvell"), "auto\n");
    EXPECT_TRUE(updater->boxes.empty());

    fs::remove(box.Path("corvell.args"));
    const std::string requests = box.Path("fwserver.log");
    fs::remove(requests);
    server = std::make_unique<test::Fw_Server>(server_data.Data(), std::vector<std::string>{}, requests);
    ASSERT_TRUE(server->Started());
    EXPECT_TRUE(Setting_Write(box.Ctx(), setting::userinfo_sitename, server->Base_Url()));
    auto next = Updater();
    EXPECT_EQ(Run_To_End(*next), Update_End::Agent);
    EXPECT_TRUE(next->Complete()) << next->Window().Log();
    EXPECT_EQ(test::Read_File(Own("big.bin")), body);
    EXPECT_NE(test::Read_File(requests).find(
                  "GET /fwnewau/data/big.bin 206 range bytes=" + std::to_string(part - 1) + "-"),
              std::string::npos)
        << test::Read_File(requests);
    EXPECT_EQ(Setting_Read(box.Ctx(), setting::userinfo_filever), "1.0.2");
    EXPECT_FALSE(fs::exists(Staged("")));
    EXPECT_EQ(Started("corvell"), "auto\n");
    server.reset();
  }
}

// Wherever the run waits, a cancel ends it promptly, and the agent is started again.
TEST_F(SelfUpdaterTest, ACancelEndsTheRunPromptlyWhereverItWaits) {
  const std::string old_dates = "[dateinfo]\r\nold.txt=1\r\n";
  Log_Folder_Make(box.Ctx());
  struct Case {
    const char* what;
    std::vector<std::string> faults;
    bool server_dies;  // once part of the file came: the address is dead from then on
    bool file_tried;   // the cancel waits for the file's first attempt to fail
    const char* step;  // as the log names it
    // The cancel is queued as the first probe ends, so it comes after the probe and before
    // its answer; the server answers the probe, so nothing but the cancel stops the run.
    bool at_probe_answer = false;
  } cases[] = {
      {"fetching the manifests", {"--delay", "30000"}, false, false, "manifest update.dat"},
      {"pausing after a refused answer",
       {"--status", "/fwnewau/data/a.txt=503"},
       false,
       true,
       "answer pause a.txt"},
      {"waiting for the server", {"--stall-after", "50000"}, true, true, "server wait a.txt"},
      {"cancelled before the probe's answer",
       {"--drop-after", "50000"},
       false,
       true,
       "server wait a.txt",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(box.Path("corvell.args"));
    box.Write("install/filedate_old.ini", old_dates);
    Publish({{"a.txt", "APP_DIR", test::Pattern(100000)}});
    Serve(c.faults);
    Self_Update_Timing patient;  // every wait would last far longer than the test waits
    patient.agent_stop_ms = patient.log_pause_ms = 0;
    patient.answer_pauses_ms = {30000};
    const std::string log_before = Activity_Log();
    Test_Updater updater(box.Ctx(), box.Install(), "1.0.2", patient);
    if (c.at_probe_answer) {
      Http_Transfer& probe = updater.Download().Probe();
      QObject::connect(
          &probe, &Http_Transfer::finished, &probe,
          [&] {
            QMetaObject::invokeMethod(
                &probe, [&] { updater.Cancel(); }, Qt::QueuedConnection);
          },
          Qt::SingleShotConnection);
    }
    updater.Start();
    if (c.server_dies) {
      ASSERT_TRUE(
          test::Eventually([&] { return platform::File_Length(Staged("APP_DIR/a.txt")) > 0; }, 20000));
      server->Stop();
    }
    if (c.file_tried) {
      ASSERT_TRUE(test::Eventually(
          [&] {
            return updater.Window().Log().find(Msg_Text(box.Ctx(), msg::desc40) + " : ") != std::string::npos;
          },
          20000));
    }
    if (!c.at_probe_answer) updater.Cancel();
    ASSERT_TRUE(test::Eventually([&] { return !updater.ends.empty(); }, 3000)) << "the run did not stop";
    EXPECT_EQ(updater.ends, std::vector<Update_End>{Update_End::Agent});
    EXPECT_TRUE(updater.boxes.empty());
    EXPECT_LE(platform::File_Length(Staged("APP_DIR/a.txt")), 50000);  // nothing after the cancel
    EXPECT_FALSE(updater.Window().isVisible());
    const std::string log = Activity_Log().substr(log_before.size());
    EXPECT_NE(log.find(std::string("self-update cancelled = ") + c.step + "\r\n"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(Own("a.txt")));
    EXPECT_EQ(Setting_Read(box.Ctx(), setting::userinfo_filever), "1.0.0");
    EXPECT_EQ(test::Read_File(Own("filedate_old.ini")), old_dates);
    EXPECT_EQ(Started("corvell"), "auto\n");
    server.reset();
  }
}

// Once the files are in place a close no longer stops the run: it is finished at once,
// without its pauses, so what was placed is recorded.
TEST_F(SelfUpdaterTest, ACloseAfterPlacingFinishesTheRunAtOnce) {
  Log_Folder_Make(box.Ctx());
  Publish({{"a.txt", "APP_DIR", "new text"}});
  Serve();
  Self_Update_Timing slow;  // closing lines far slower than the test waits
  slow.agent_stop_ms = 0;
  slow.log_pause_ms = 30000;
  const std::string log_before = Activity_Log();
  Test_Updater updater(box.Ctx(), box.Install(), "1.0.2", slow);
  updater.Start();
  ASSERT_TRUE(test::Eventually([&] { return fs::exists(Own("a.txt")); }, 20000));
  updater.Window().close();
  ASSERT_TRUE(test::Eventually([&] { return !updater.ends.empty(); }, 3000)) << "the run did not end";
  EXPECT_EQ(updater.ends, std::vector<Update_End>{Update_End::Agent});
  EXPECT_TRUE(updater.Complete());
  EXPECT_FALSE(updater.Cancelled());
  EXPECT_EQ(test::Read_File(Own("a.txt")), "new text");
  EXPECT_EQ(Setting_Read(box.Ctx(), setting::userinfo_filever), "1.0.2");
  EXPECT_NE(test::Read_File(Own("filedate_old.ini")).find("a.txt=20261213120000"), std::string::npos);
  EXPECT_FALSE(fs::exists(Staged("")));
  const std::string lines = updater.Window().Log();
  EXPECT_TRUE(lines.ends_with("\n " + Msg_Text(box.Ctx(), msg::desc37) + "\n " +
                              Msg_Text(box.Ctx(), msg::desc20) + "\n " + Msg_Text(box.Ctx(), msg::desc39)))
      << lines;
  EXPECT_EQ(Activity_Log().substr(log_before.size()).find("self-update cancelled"), std::string::npos);
  EXPECT_EQ(Started("corvell"), "auto\n");
}

// pellix itself, as the agent starts it: it takes the version file, runs the update and ends
// through its event loop; the session's request to end (SIGTERM) during a fetch cancels the
// run, and the program still ends cleanly, having started the agent.
TEST_F(SelfUpdaterTest, TheProgramEndsByItselfOrWhenTheSessionEndsIt) {
  const std::string body = test::Pattern(1000000), old_dates = "[dateinfo]\r\nold.txt=1\r\n";
  Log_Folder_Make(box.Ctx());
  struct Case {
    const char* what;
    bool terminated;
  } cases[] = {{"runs to its end", false}, {"ended by the session", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Big_File_Publish(body, old_dates);
    box.Write("install/filever.dat", "1.0.2\r\n");
    if (c.terminated) {
      Serve({"--stall-after", "100000"});
    } else {
      Serve();
    }
    const std::string log_before = Activity_Log();
    QProcess pellix;
    pellix.setProgram(QString::fromStdString(Own("pellix")));
    pellix.setArguments({"queltafwup"});
    pellix.setWorkingDirectory(QString::fromStdString(box.Install()));
    pellix.setProcessChannelMode(QProcess::ForwardedChannels);
    pellix.start();
    ASSERT_TRUE(pellix.waitForStarted(5000));
    if (c.terminated) {
      ASSERT_TRUE(
          test::Eventually([&] { return platform::File_Length(Staged("APP_DIR/big.bin")) > 0; }, 20000));
      pellix.terminate();
    }
    ASSERT_TRUE(
        test::Eventually([&] { return pellix.state() == QProcess::NotRunning; }, c.terminated ? 3000 : 30000))
        << "pellix did not end";
    EXPECT_EQ(pellix.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(pellix.exitCode(), 0);
    EXPECT_FALSE(fs::exists(Own("filever.dat")));
    const std::string log = Activity_Log().substr(log_before.size());
    if (c.terminated) {
      EXPECT_GT(platform::File_Length(Staged("APP_DIR/big.bin")), 0);
      EXPECT_FALSE(fs::exists(Own("big.bin")));
      EXPECT_EQ(Setting_Read(box.Ctx(), setting::userinfo_filever), "1.0.0");
      EXPECT_EQ(test::Read_File(Own("filedate_old.ini")), old_dates);
      EXPECT_NE(log.find("self-update cancelled = fetch big.bin\r\n"), std::string::npos) << log;
    } else {
      EXPECT_EQ(test::Read_File(Own("big.bin")), body);
      EXPECT_EQ(Setting_Read(box.Ctx(), setting::userinfo_filever), "1.0.2");
      EXPECT_EQ(log.find("self-update cancelled"), std::string::npos) << log;
    }
    EXPECT_EQ(Started("corvell"), "auto\n");
    server.reset();
  }
}

// A picture of the window as the user sees it during a run, for a person to look at.
TEST_F(SelfUpdaterTest, RendersTheWindowToAPicture) {
  for (const char* lang : {"eng", "kor", "jpn"}) {
    box.Ctx().Lang_Code_Set(lang);
    auto updater = Updater();
    Frm_Main& w = updater->Window();
    w.Show();
    w.Version_Set(Msg_Text(box.Ctx(), msg::desc85) + " 1.0.2");
    w.Log_Set(" " + Msg_Text(box.Ctx(), msg::desc20));
    for (Msg_Key key : {msg::desc46, msg::desc47}) w.Log_Append(Msg_Text(box.Ctx(), key));
    w.Log_Append(Msg_Text(box.Ctx(), msg::desc40) + " => image/logo.jpg ( 68.4KB )");
    w.Down_Pro_Set(Msg_Text(box.Ctx(), msg::desc45) + " ( 1 / 2 => 68.4KB )");
    w.Bar_Visible_Set(true);
    w.Progress_Set(45000, 70014);
    EXPECT_TRUE(test::Picture_Saved(w, kWindowSize, "pellix_frmMain_" + std::string(lang)));
    // The closing lines of an update that could not be completed.
    w.Log_Append(Msg_Text(box.Ctx(), msg::desc301));
    w.Log_Append(Msg_Text(box.Ctx(), msg::desc306) + " => /home/user/.local/share/quelta/image/logo.jpg");
    w.Log_Append(Msg_Text(box.Ctx(), msg::desc310));
    EXPECT_TRUE(test::Picture_Saved(w, kWindowSize, "pellix_frmMain_failed_" + std::string(lang)));
  }
}

}  // namespace
}  // namespace quelta
