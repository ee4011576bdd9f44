#include <gtest/gtest.h>

#include <QSignalSpy>
#include <filesystem>
#include <functional>
#include <unistd.h>

#include "common/activity_log.h"
#include "common/signed_reply.h"
#include "install/install_estimate.h"
#include "platform/clock.h"
#include "install/package_run.h"
#include "install/result_file.h"
#include "install/run_list.h"
#include "tests/install/install_fixture.h"
#include "tests/support/product.h"
#include "tests/support/signing.h"

namespace fs = std::filesystem;

namespace quelta {
namespace {

class RunTest : public test::Install_Fixture {
 protected:
  // Starts the installer as the run does and waits for its end.
  platform::Run_Result Installer_Ran(const Installer_Call& call) {
    platform::Process_Job job;
    platform::Run_Result result;
    QObject::connect(&job, &platform::Process_Job::finished,
                     [&](const platform::Run_Result& r) { result = r; });
    QSignalSpy ended(&job, &platform::Process_Job::finished);
    Installer_Start(box.Ctx(), job, platform::Installer_Rights::Root, call);
    EXPECT_TRUE(ended.wait(30000));
    return result;
  }
};

TEST_F(RunTest, RunListTakesDownloadedChosenUninstalledEntries) {
  Catalog(
      "[update]\nupdate=A,B, C ,D,E,F\nup_seq=1,2, 3 ,4,5\n"
      "[A]\ndownload=1\nsetupselect=1\nsetup=0\n"
      "[B]\ndownload=0\nsetupselect=1\nsetup=0\n"
      "[C]\ndownload= 1 \nsetupselect=1 \nsetup= 0\n"
      "[D]\ndownload=1\nsetupselect=1\nsetup=1\n"
      "[E]\ndownload=1\nsetupselect=0\nsetup=0\n"
      "[F]\ndownload=1\nsetupselect=1\nsetup=0\n");
  std::vector<std::pair<std::string, std::string>> run;
  for (const auto& item : Run_List_Get(box.Ctx())) run.emplace_back(item.section, item.slot);
  // F has no slot in up_seq.
  EXPECT_EQ(run, (std::vector<std::pair<std::string, std::string>>{{"A", "1"}, {"C", "3"}, {"F", ""}}));

  Catalog("[A]\ndownload=1\nsetupselect=1\nsetup=0\n");
  EXPECT_TRUE(Run_List_Get(box.Ctx()).empty());
}

TEST(InstallEstimateTest, ExpectedTicks) {
  struct Case {
    const char* filesize;
    const char* model;
    int ticks;
  };
  const Case cases[] = {
      {"1000000", "QD-20", 1200},    {"1000000", "KTV-10", 1333},
      {"1000000", "ktv-10", 1200},  // the prefix is matched in its case
      {"500", "QD-20", 0},          // 0.5 to the even 0
      {"1500", "QD-20", 2},         // 1.5 to the even 2, a fifth of 2 is 0
      {"2500", "QD-20", 2},         // 2.5 to the even 2
      {"2500", "KTV-10", 3},        // a third of 2 rounds to 1
      {"7500", "QD-20", 10},        // 7.5 to 8, a fifth of 8 rounds to 2
      {" 1000000 ", "QD-20", 1200},  {"", "QD-20", 0},
      {"abc", "QD-20", 0},           {"-5000", "QD-20", 0},
      {"1e6", "QD-20", 0},           {"1000000000000", "KTV-10", 1333333333},
      {"1000000000001", "QD-20", 0}, {"99999999999999999999999", "QD-20", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Expected_Ticks(c.filesize, c.model), c.ticks) << c.filesize << " " << c.model;
}

TEST(InstallEstimateTest, PercentAndBar) {
  struct Case {
    int ticks, expected, percent, width;
  };
  const Case cases[] = {
      {0, 1200, 0, 0},       {600, 1200, 50, 250},   {1, 3, 33, 165}, {29, 100, 29, 145},
      {1199, 1200, 99, 495}, {1500, 1200, 100, 500}, {5, 0, 0, 0},    {-5, 100, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Install_Percent(c.ticks, c.expected), c.percent) << c.ticks << "/" << c.expected;
    EXPECT_EQ(Install_Bar_Width(c.percent), c.width) << c.percent;
  }
}

TEST(InstallerParametersTest, PathThenFilepar) {
  EXPECT_EQ(Installer_Parameters("/i/update/M-1/fw.bin", ""), "/i/update/M-1/fw.bin");
  EXPECT_EQ(Installer_Parameters("/i/update/M  1/fw.bin", "/S \"a b\""), "/i/update/M  1/fw.bin /S \"a b\"");
}

TEST_F(RunTest, PackageToRunOnlyTheCompleteDownloadedFile) {
  const std::string kFolder = "update/M1-240101120000/";
  struct Case {
    const char* name;
    const char* contents;  // of the package file; nullptr: none
    const char* link;      // "file" or "folder": a link planted there, to a complete copy
    const char* filename;
    bool runs;
  };
  const Case cases[] = {
      {"complete", "12345", nullptr, "fw.bin", true},
      {"missing", nullptr, nullptr, "fw.bin", false},
      {"wrong size", "1234", nullptr, "fw.bin", false},
      {"wrong digest", "12346", nullptr, "fw.bin", false},
      {"link for the file", nullptr, "file", "fw.bin", false},
      {"link for the folder", nullptr, "folder", "fw.bin", false},
      {"name leaving the folder", "12345", nullptr, "../fw.bin", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(box.Install() + "update");
    fs::remove_all(box.Path("elsewhere"));
    Catalog(std::string("[M1]\ndate=240101\ntime=120000\nfilesize=5\nfilename=") + c.filename +
            "\nsha256=5994471abb01112afcc18159f6cc74b4f511b99806da59b3caf5a9c173cacfc5\n");
    fs::create_directories(box.Install() + kFolder);
    if (c.contents) box.Write("install/" + kFolder + "fw.bin", c.contents);
    const std::string copy = box.Write("elsewhere/fw.bin", "12345");
    if (c.link && std::string(c.link) == "file") fs::create_symlink(copy, box.Install() + kFolder + "fw.bin");
    if (c.link && std::string(c.link) == "folder") {
      fs::remove(box.Install() + kFolder);
      fs::create_directory_symlink(box.Path("elsewhere"), box.Install() + "update/M1-240101120000");
    }
    const auto package = Package_To_Run(box.Ctx(), "M1");
    EXPECT_EQ(package.value_or("none"), c.runs ? box.Install() + kFolder + "fw.bin" : "none");
  }
}

// With the maker's key installed a package runs only when the signed catalogue gives its
// digest and the file matches it; otherwise it is deleted and the log says why.
TEST_F(RunTest, InstalledKeysRequireTheCataloguesDigestBeforeAnythingRuns) {
  const std::string kFolder = "update/M1-240101120000/";
  const std::string kDigest = "sha256=5994471abb01112afcc18159f6cc74b4f511b99806da59b3caf5a9c173cacfc5\n";
  struct Case {
    const char* name;
    bool key_installed;
    std::string digest_line;
    const char* contents;
    const char* log;  // "" when it runs
  } cases[] = {
      {"matching digest", true, kDigest, "12345", ""},
      {"no digest, no key", false, "", "12345", ""},
      {"no digest", true, "", "12345", "package refused = no SHA-256 in the signed catalogue, "},
      {"one byte altered", true, kDigest, "12346",
       "package refused = SHA-256 does not match the catalogue, "},
  };
  Log_Folder_Make(box.Ctx());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(box.Install() + kTrustedKeysName);
    if (c.key_installed) test::Trusted_Keys_Write(box, {Key_Pair_Make()});
    Catalog("[M1]\ndate=240101\ntime=120000\nfilesize=5\nfilename=fw.bin\n" + c.digest_line);
    const std::string file = box.Write("install/" + kFolder + "fw.bin", c.contents);
    const std::string log_before = test::Read_File(Log_File_Path(box.Ctx(), box.Ctx().Now()));
    const auto package = Package_To_Run(box.Ctx(), "M1");
    const std::string log =
        test::Read_File(Log_File_Path(box.Ctx(), box.Ctx().Now())).substr(log_before.size());
    if (*c.log) {
      EXPECT_FALSE(package);
      EXPECT_FALSE(fs::exists(file));
      EXPECT_EQ(log, c.log + file + "\r\n");
    } else {
      EXPECT_EQ(package.value_or("none"), file);
      EXPECT_EQ(log, "");
    }
  }
}

TEST_F(RunTest, InstallerGetsTheParameterTextAsOneArgumentInTheInstallFolder) {
  test::Install_Script(box, "flashrun", "printf '%s\\n' \"$(pwd -P)\" \"$#\" \"$@\" > args.txt\nexit 3\n");
  const std::string package = box.Install() + "update/M  1-240101120000/fw.bin";
  const std::string parameters = Installer_Parameters(package, "/S \"a b\"");
  const platform::Run_Result run = Installer_Ran({parameters, "", "", "", "", ""});
  EXPECT_TRUE(run.started);
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(
      test::Read_File(box.Install() + "args.txt"),
      fs::canonical(box.Install()).string() + "\n3\n--work\n" + box.Install() + "\n" + parameters + "\n");
}

// The real installer finds a package whose folder holds two blanks in a row, hands it its
// own arguments, and its result file is recorded.
TEST_F(RunTest, RealInstallerRunsTheDownloadedPackage) {
  box.Install_Program("flashrun");
  // An absolute path: run as root, a private copy of the package runs in a folder of its own.
  const std::string args = box.Path("args.txt");
  const std::string script =
      "#!/bin/sh\nprintf '%s\\n' \"$@\" \"$QUELTA_DRIVE\" \"$QUELTA_DRIVE_SERIAL\" > '" + args + "'\n";
  Catalog("[QD  20]\nmodel=QD  20\nver=1.05\ndate=240101\ntime=120000\nfilename=fw.sh\nfilesize=" +
          std::to_string(script.size()) + "\nsha256=" + test::Sha256_Hex(script) + "\nfilepar=/S \"a b\"\n");
  box.Write("install/update/QD  20-240101120000/fw.sh", script);
  // Run as root, flashrun runs only what the release key beside it signed.
  const Key_Pair maker = Key_Pair_Make();
  test::Release_Keys_Write(box, {maker});
  test::Section_Sign(box.Ctx(), "QD  20", maker);

  const auto package = Package_To_Run(box.Ctx(), "QD  20");
  ASSERT_TRUE(package);
  // The package learns which drive it writes.
  test::Simulated_Drives(
      box, "[sr0]\nmodel=QD  20\nrev=1.00\nserial=S6\n[sr1]\nmodel=QD  20\nrev=1.00\nserial=S7\n");
  Installer_Call call = Installer_Call_Of(box.Ctx(), "QD  20", *package);
  call.drive = "/dev/sr1";
  const platform::Run_Result run = Installer_Ran(call);
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(test::Read_File(args), "/S\na b\n/dev/sr1\nS7\n");

  Install_Succ_Chk(box.Ctx(), "QD  20", Drives({{"QD  20", "1.00"}}));
  EXPECT_EQ(Catalog_Read(box.Ctx(), "QD  20", catalog::setupresult), "OK");
  EXPECT_EQ(Catalog_Read(box.Ctx(), "QD  20", catalog::errcode), "0");
  EXPECT_EQ(Record_Read(box.Ctx(), "QD  20", record::upver), "1.05");
}

// Who starts flashrun how: root directly; an ordinary user of a folder the system owns
// through the elevation command; a user who can change the folder or the installer never
// through it, since root would then run a file the user can change.
TEST(InstallerRightsTest, ByUserAndOwnership) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  test::Sandbox box;
  constexpr uid_t kUser = 65534;
  struct Case {
    const char* name;
    uid_t uid;
    std::function<void(const std::string& folder, const std::string& installer)> make;
    platform::Installer_Rights rights;
  };
  auto give = [](const std::string& path) { ASSERT_EQ(::chown(path.c_str(), kUser, kUser), 0) << path; };
  const Case cases[] = {
      {"root", 0, [](auto&, auto&) {}, platform::Installer_Rights::Root},
      {"a user, the system's folder", kUser, [](auto&, auto&) {}, platform::Installer_Rights::Elevated},
      {"the user's folder", kUser, [&](auto& folder, auto&) { give(folder); },
       platform::Installer_Rights::User_Only},
      {"the user's installer", kUser, [&](auto&, auto& installer) { give(installer); },
       platform::Installer_Rights::User_Only},
      {"a folder anyone may write", kUser,
       [](auto& folder, auto&) { fs::permissions(folder, fs::perms::all); },
       platform::Installer_Rights::User_Only},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string folder = box.Path("install" + std::to_string(++n));
    const std::string installer = box.Write("install" + std::to_string(n) + "/flashrun", "#!/bin/sh\n");
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    c.make(folder, installer);
    EXPECT_EQ(platform::Installer_Rights_For(c.uid, installer), c.rights) << c.name;
  }
}

// flashrun is told where the work folder is and what the catalogue says of the package; only
// an elevated start goes through the elevation command, pkexec unless one is named.
TEST_F(RunTest, InstallerCommandByRights) {
  const Installer_Call call{"/w/update/M-1/fw.bin /S", "1536", "ab12", "UkVD", "U0lH", "/dev/sr1"};
  const std::string flashrun = box.Install() + "flashrun", work = box.Ctx().work_folder;
  const std::vector<std::string> direct = {flashrun,   "--work",  work,       "--size",       "1536",
                                           "--sha256", "ab12",    "--record", "UkVD",         "--signature",
                                           "U0lH",     "--drive", "/dev/sr1", call.parameters};
  EXPECT_EQ(Installer_Command(box.Ctx(), platform::Installer_Rights::Root, call), direct);
  EXPECT_EQ(Installer_Command(box.Ctx(), platform::Installer_Rights::User_Only,
                              {call.parameters, "", "", "", "", ""}),
            (std::vector<std::string>{flashrun, "--work", work, call.parameters}));
  ::setenv("QUELTA_ELEVATE_COMMAND", "/opt/ask", 1);
  std::vector<std::string> elevated = direct;
  elevated.insert(elevated.begin(), "/opt/ask");
  EXPECT_EQ(Installer_Command(box.Ctx(), platform::Installer_Rights::Elevated, call), elevated);
  ::unsetenv("QUELTA_ELEVATE_COMMAND");
  elevated.front() = "--disable-internal-agent";
  elevated.insert(elevated.begin(), "pkexec");
  EXPECT_EQ(Installer_Command(box.Ctx(), platform::Installer_Rights::Elevated, call), elevated);
}

// Only an elevated start can be refused, and only the elevation command's own codes (or no
// start at all) say so: flashrun's own ends are its result file's business. Advice on how to
// get an authorization follows only one that could not be had.
TEST(InstallerRefusalTest, ElevationCodes) {
  using platform::Installer_Rights;
  struct Case {
    Installer_Rights rights;
    platform::Run_Result run;
    const char* advice;
    int code;  // 0: no refusal
    const char* cause;
  };
  const Case cases[] = {
      {Installer_Rights::Elevated,
       {false, false, -1, "No such file or directory"},
       "",
       kAuthorizationUnavailable,
       "authorization not available: No such file or directory"},
      {Installer_Rights::Elevated,
       {false, false, -1, "No such file or directory"},
       "run it as root",
       kAuthorizationUnavailable,
       "authorization not available: No such file or directory (run it as root)"},
      {Installer_Rights::Elevated,
       {true, true, 126, ""},
       "",
       kAuthorizationDismissed,
       "authorization dismissed"},
      {Installer_Rights::Elevated,
       {true, true, 126, ""},
       "run it as root",
       kAuthorizationDismissed,
       "authorization dismissed"},
      {Installer_Rights::Elevated,
       {true, true, 127, ""},
       "",
       kAuthorizationUnavailable,
       "authorization not available"},
      {Installer_Rights::Elevated,
       {true, true, 127, ""},
       "run it on a terminal",
       kAuthorizationUnavailable,
       "authorization not available (run it on a terminal)"},
      {Installer_Rights::Elevated, {true, true, 1, ""}, "run it as root", 0, ""},
      {Installer_Rights::Elevated, {true, true, 0, ""}, "", 0, ""},
      {Installer_Rights::Root, {true, true, 126, ""}, "", 0, ""},
      {Installer_Rights::User_Only, {false, false, -1, "No such file or directory"}, "run it as root", 0, ""},
  };
  for (const Case& c : cases) {
    const auto refusal = Installer_Refused(c.rights, c.run, c.advice);
    EXPECT_EQ(refusal ? refusal->code : 0, c.code) << c.run.exit_code << " " << c.advice;
    EXPECT_EQ(refusal ? refusal->cause : "", c.cause) << c.run.exit_code << " " << c.advice;
  }
}

}  // namespace
}  // namespace quelta
