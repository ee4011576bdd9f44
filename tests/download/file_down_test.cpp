// The download batch over a catalogue in the sandbox, against the reference server.
#include <filesystem>

#include "download/file_down.h"
#include "download/file_downloading.h"
#include "tests/download/download_fixture.h"

namespace quelta {
namespace {

namespace fs = std::filesystem;

// Fixture for whole batches: each entry gets the fixed date 080314 and time 120000, so its package
// folder is always update/<section>-080314120000 under the install folder.
class FileDownTest : public test::Download_Fixture {
 protected:
  // A catalogue entry whose package is pkg/<file> on the server.
  void Entry(const std::string& section, const std::string& file, const std::string& filesize,
             const std::string& downselect = "1", const std::string& runsetup = "0") {
    EXPECT_TRUE(Catalog_Write(box.Ctx(), section, "model", section));
    EXPECT_TRUE(Catalog_Write(box.Ctx(), section, "folder", "pkg"));
    EXPECT_TRUE(Catalog_Write(box.Ctx(), section, "filename", file));
    EXPECT_TRUE(Catalog_Write(box.Ctx(), section, "ver", "1.02"));
    EXPECT_TRUE(Catalog_Write(box.Ctx(), section, "date", "080314"));
    EXPECT_TRUE(Catalog_Write(box.Ctx(), section, "time", "120000"));
    EXPECT_TRUE(Catalog_Write(box.Ctx(), section, "filesize", filesize));
    EXPECT_TRUE(Catalog_Write(box.Ctx(), section, "downselect", downselect));
    EXPECT_TRUE(Catalog_Write(box.Ctx(), section, "download", "0"));
    EXPECT_TRUE(Catalog_Write(box.Ctx(), section, "setupselect", "1"));
    EXPECT_TRUE(Catalog_Write(box.Ctx(), section, "runsetup", runsetup));
    EXPECT_TRUE(Catalog_Write(box.Ctx(), section, "setup", "0"));
  }
  // The comma-separated list under [update] names the entries the batch visits, in that order.
  void Update_List(const std::string& models) {
    EXPECT_TRUE(Catalog_Write(box.Ctx(), "update", "update", models));
  }
  // Builds the same folder name the batch derives from the entry's date and time.
  std::string Package(const std::string& section, const std::string& file) const {
    return box.Install() + "update/" + section + "-080314120000/" + file;
  }
};

// Five entries, each taking a different path: M1 succeeds, M2 is not chosen, M3 has the wrong
// digest, M4's size disagrees with the server and M5 wants its setup run.
TEST_F(FileDownTest, BatchFetchesTheChosenEntriesAndChecksEachPackage) {
  std::string m1 = Serve_File("pkg/m1.bin", 3000, 1);
  std::string m3 = Serve_File("pkg/m3.bin", 2000, 3);
  std::string m4 = Serve_File("pkg/m4.bin", 1000, 4);
  Serve_File("pkg/m2.bin", 100, 2);
  auto server = Serve();
  Entry("M1", "m1.bin", "3000");
  Entry("M2", "m2.bin", "100", /*downselect=*/"0");
  Entry("M3", "m3.bin", "2000");
  // Sixty hex digits that cannot match the served bytes, so M3 is fetched and then refused.
  EXPECT_TRUE(Catalog_Write(box.Ctx(), "M3", "sha256", std::string(64, 'a')));  // not the file's
  // The size mismatch is logged as a Failure, yet the fetched file stays on disk (checked below).
  Entry("M4", "m4.bin", "999");                                                 // the server's file is 1000
  // An entry with runsetup 1 is skipped outright: no folder, no log line and nothing added to the
  // total.
  Entry("M5", "m5.bin", "100", "1", /*runsetup=*/"1");
  Update_List("M1,M2,M3,M4,M5");
  EXPECT_TRUE(Setting_Write(box.Ctx(), "userinfo", "opt", "2"));

  // Option 2 runs the batch with the progress window hidden.
  EXPECT_EQ(Batch_Run(Update_Option_Of("2")), Download_End::Done);

  EXPECT_EQ(Log_Lines(),
            (std::vector<std::string>{"M1 download = start", "M1 download = ok", "M3 download = start",
                                      "package refused = SHA-256 does not match the catalogue, " +
                                          box.Install() + "update/M3-080314120000/m3.bin",
                                      "M3 download = Failure", "M4 download = start", "M4 download = Failure",
                                      "User_Process_Current = downloaded"}));
  // 5999 = 3000 + 2000 + 999, the catalogue sizes of M1, M3 and M4; M2 (downselect 0) and M5
  // (runsetup 1) add nothing.
  EXPECT_EQ(Setting_Read(box.Ctx(), "userinfo", "totalsize"), "5999");
  // The setting still reads "downloading" after the batch, while the agent's phase has moved on to
  // Downloaded.
  EXPECT_EQ(Setting_Read(box.Ctx(), "userinfo", "current"), "downloading");
  EXPECT_EQ(Agent().download_phase, Download_Phase::Downloaded);
  EXPECT_EQ(Catalog_Read(box.Ctx(), "M1", "download"), "1");
  EXPECT_EQ(Catalog_Read(box.Ctx(), "M2", "download"), "0");
  EXPECT_EQ(Catalog_Read(box.Ctx(), "M3", "download"), "0");
  EXPECT_EQ(Catalog_Read(box.Ctx(), "M4", "download"), "0");
  EXPECT_TRUE(test::Read_File(Package("M1", "m1.bin")) == m1);
  EXPECT_FALSE(fs::exists(Package("M3", "m3.bin")));  // failed its SHA-256: removed
  EXPECT_TRUE(test::Read_File(Package("M4", "m4.bin")) == m4);
  EXPECT_FALSE(fs::exists(box.Install() + "update/M2-080314120000"));
  EXPECT_FALSE(fs::exists(box.Install() + "update/M5-080314120000"));

  // Option 2: the window stays hidden but carries the texts; closed at the end.
  EXPECT_EQ(view.shows, 0);
  EXPECT_GE(view.closes, 1);
  EXPECT_EQ(view.total, 5999);
  EXPECT_TRUE(view.bar_visible);
  EXPECT_EQ(view.label, Msg_Text(box.Ctx(), msg::desc21));
  EXPECT_EQ(view.close_caption, "Close");
  // The title carries the last entry fetched, M4, and its version.
  EXPECT_EQ(view.title, "Model : M4, Firmware version 1.02");
  // Each entry sets the plain text first, then the text with its index among the 3 fetched entries
  // and its catalogue size: 3000 bytes shows as 2.9 KB (3000 / 1024 ≈ 2.93), and 999 stays in
  // bytes.
  EXPECT_EQ(view.down_pros,
            (std::vector<std::string>{"Downloading file", "Downloading file ( 1 / 3 => 2.9 KB )",
                                      "Downloading file", "Downloading file ( 2 / 3 => 2.0 KB )",
                                      "Downloading file", "Downloading file ( 3 / 3 => 999 bytes )"}));
  // The end order: the window closes, then the tray tip with the title text, then option 2's
  // popup.
  EXPECT_EQ(events, (std::vector<std::string>{"view closed", "tip " + Msg_Text(box.Ctx(), msg::title),
                                              "popup opt2_msg1"}));
}

// Option 1 shows the window once, and it is checked to be visible at every percent update.
TEST_F(FileDownTest, OptionOneShowsTheWindow) {
  Serve_File("pkg/m1.bin", 600);
  auto server = Serve();
  Entry("M1", "m1.bin", "600");
  Update_List("M1");
  EXPECT_TRUE(Setting_Write(box.Ctx(), "userinfo", "opt", "1"));
  // Runs inside each Percent_Set, so every update is checked while the window is up.
  view.on_percent = [this] { EXPECT_TRUE(view.visible); };

  EXPECT_EQ(Batch_Run(Update_Option_Of("1")), Download_End::Done);

  EXPECT_EQ(view.shows, 1);
  EXPECT_FALSE(view.visible);
  EXPECT_EQ(view.down_pro, "Downloading file ( 1 / 1 => 600 bytes )");
  EXPECT_EQ(view.percent, "100 %");
  EXPECT_EQ(Catalog_Read(box.Ctx(), "M1", "download"), "1");
  EXPECT_EQ(events.back(), "popup opt2_msg1");
}

// When nothing is fetched, the batch still ends Done and only writes the end line; the popup
// follows only for option 3, not for an empty option.
TEST_F(FileDownTest, NothingToFetch) {
  struct Case {
    const char* name;
    std::string option;
    bool popup;
  } cases[] = {{"entries without size, option 3", "3", true}, {"no option", "", false}};
  // The sandbox is shared by both cases, so the log and the events start again each time.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(box.Install() + "fwlog");
    Log_Folder_Make(box.Ctx());
    events.clear();
    Entry("M1", "m1.bin", "");  // no filesize: adds 0 to the total
    Update_List("M1");
    EXPECT_TRUE(Setting_Write(box.Ctx(), "userinfo", "opt", c.option));
    EXPECT_EQ(Batch_Run(Update_Option_Of(c.option)), Download_End::Done);
    EXPECT_EQ(Log_Lines(), std::vector<std::string>{"User_Process_Current = downloaded"});
    // With no sizes at all, totalsize stays empty rather than becoming "0".
    EXPECT_EQ(Setting_Read(box.Ctx(), "userinfo", "totalsize"), "");
    EXPECT_EQ(Agent().download_phase, Download_Phase::Downloaded);
    std::vector<std::string> expected{"view closed", "tip " + Msg_Text(box.Ctx(), msg::title)};
    if (c.popup) expected.push_back("popup opt2_msg1");
    EXPECT_EQ(events, expected);
  }
}

// M1 is 1 MiB, so the transfer is still flowing at its first percent update; M2 is never reached.
TEST_F(FileDownTest, StopEndsTheBatch) {
  Serve_File("pkg/m1.bin", 1 << 20);
  Serve_File("pkg/m2.bin", 600);
  auto server = Serve();
  Entry("M1", "m1.bin", std::to_string(1 << 20));
  Entry("M2", "m2.bin", "600");
  Update_List("M1,M2");
  // Cancels synchronously from inside the first percent update.
  view.on_percent = [this] { down.Cancel(); };

  EXPECT_EQ(Batch_Run(Update_Option_Of("2")), Download_End::Stopped);

  EXPECT_EQ(Log_Lines(), (std::vector<std::string>{"M1 download = start", "M1 download = Failure"}));
  EXPECT_EQ(Catalog_Read(box.Ctx(), "M1", "download"), "0");
  EXPECT_FALSE(fs::exists(Package("M2", "m2.bin")));
  // The phase stays Downloading, so a later batch can pick up where this one stopped.
  EXPECT_EQ(Agent().download_phase, Download_Phase::Downloading);
  EXPECT_TRUE(events.empty());  // no end notice: the agent is ending
}

// The first reply is cut after 1000 bytes; with the server stopped, the retries find nothing
// listening and the batch gives up.
TEST_F(FileDownTest, ServerGoingAwayEndsTheAgent) {
  Serve_File("pkg/m1.bin", 3000);
  Serve_File("pkg/m2.bin", 600);
  auto server = Serve({"--drop-after", "1000"});
  Entry("M1", "m1.bin", "3000");
  Entry("M2", "m2.bin", "600");
  Update_List("M1,M2");
  // The first reply is cut after 1000 bytes; by then the server is gone for good.
  view.on_percent = [&] {
    // Called on each percent update; the guard only calls Stop while the server handle is
    // non-null.
    if (server) server->Stop();
  };

  EXPECT_EQ(Batch_Run(Update_Option_Of("1")), Download_End::Gave_Up);

  EXPECT_TRUE(Download().gave_up);
  const std::vector<std::string> lines = Log_Lines();
  ASSERT_EQ(lines.size(), 2u);
  // Only the start of the attempt line is fixed; the system's error text after it varies.
  EXPECT_EQ(lines[0].rfind("download attempt 1 = " + std::string(kErrCutOff), 0), 0u) << lines[0];
  // With option 1 the window is visible, so the give-up writes desc61 to the log and shows one
  // message box.
  EXPECT_EQ(lines[1], "download error = " + Msg_Text(box.Ctx(), msg::desc61));
  EXPECT_EQ(view.boxes.size(), 1u);
  // Giving up removes the tray, closes the window and ends the agent, in that order.
  EXPECT_EQ(events, (std::vector<std::string>{"tray removed", "view closed", "agent ended"}));
  EXPECT_EQ(Catalog_Read(box.Ctx(), "M1", "download"), "0");
  EXPECT_FALSE(fs::exists(Package("M2", "m2.bin")));
}

// Down_Folder_Make takes a single name and makes it under the install folder's update folder;
// "update" itself makes that folder.
TEST_F(FileDownTest, FolderNamesStayInsideUpdate) {
  EXPECT_TRUE(Down_Folder_Make(box.Ctx(), "update"));
  EXPECT_TRUE(fs::is_directory(box.Install() + "update"));
  EXPECT_TRUE(Down_Folder_Make(box.Ctx(), "M1-080314120000"));
  EXPECT_TRUE(fs::is_directory(box.Install() + "update/M1-080314120000"));
  // Empty, dot names, parent references, names with a slash and absolute paths are all refused.
  for (const char* bad : {"", ".", "..", "../out", "a/b", "/tmp/x"}) {
    EXPECT_FALSE(Down_Folder_Make(box.Ctx(), bad)) << bad;
  }
  // Nothing was created outside update, not even in part.
  EXPECT_FALSE(fs::exists(box.Install() + "out"));
  EXPECT_FALSE(fs::exists(box.Install() + "update/a"));

  // A link planted where a package folder goes is replaced by a real folder.
  fs::create_directories(box.Path("elsewhere"));
  // The link points outside the sandbox's install folder; making the folder must not follow it.
  fs::create_directory_symlink(box.Path("elsewhere"), box.Install() + "update/M9-080314120000");
  EXPECT_TRUE(Down_Folder_Make(box.Ctx(), "M9-080314120000"));
  EXPECT_FALSE(fs::is_symlink(box.Install() + "update/M9-080314120000"));
  EXPECT_TRUE(fs::is_directory(box.Install() + "update/M9-080314120000"));
  // The removal is reported as a download error line in the log.
  EXPECT_EQ(Log_Lines(), std::vector<std::string>{"download error = symbolic link removed: " + box.Install() +
                                                  "update/M9-080314120000"});
  // The log starts again so the batch below is checked alone.
  fs::remove_all(box.Install() + "fwlog");
  Log_Folder_Make(box.Ctx());

  // A catalogue file name that would leave the package folder is not fetched.
  auto server = Serve();
  box.Write("srv/fwdrv/pkg/x.bin", "x");
  // A file name that climbs out of the package folder is logged as start then Failure, and the
  // batch still ends Done.
  Entry("M1", "../../x.bin", "1");
  Update_List("M1");
  EXPECT_EQ(Batch_Run(Update_Option_Of("2")), Download_End::Done);
  EXPECT_EQ(Log_Lines(), (std::vector<std::string>{"M1 download = start", "M1 download = Failure",
                                                   "User_Process_Current = downloaded"}));
  EXPECT_FALSE(fs::exists(box.Install() + "x.bin"));
  EXPECT_FALSE(fs::exists(box.Install() + "update/x.bin"));
}

}  // namespace
}  // namespace quelta

namespace quelta {
namespace {

// Bare fixture: its one test writes its catalogue by hand.
class FileDownLocalTest : public test::Download_Fixture {};

// A package that cannot be written here fails at once and the batch goes on: asking the
// server again cannot help.
TEST_F(FileDownLocalTest, UnwritablePackageFailsWithoutRetrying) {
  std::string m2 = Serve_File("pkg/m2.bin", 1500, 2);
  Serve_File("pkg/m1.bin", 1000, 1);
  auto server = Serve();
  // These entries carry no ver or setupselect keys; the batch fetches them anyway.
  for (const char* m : {"M1", "M2"}) {
    EXPECT_TRUE(Catalog_Write(box.Ctx(), m, "model", m));
    EXPECT_TRUE(Catalog_Write(box.Ctx(), m, "folder", "pkg"));
    EXPECT_TRUE(
        Catalog_Write(box.Ctx(), m, "filename", std::string(m == std::string("M1") ? "m1.bin" : "m2.bin")));
    EXPECT_TRUE(Catalog_Write(box.Ctx(), m, "date", "080314"));
    EXPECT_TRUE(Catalog_Write(box.Ctx(), m, "time", "120000"));
    EXPECT_TRUE(Catalog_Write(box.Ctx(), m, "filesize", m == std::string("M1") ? "1000" : "1500"));
    EXPECT_TRUE(Catalog_Write(box.Ctx(), m, "downselect", "1"));
    EXPECT_TRUE(Catalog_Write(box.Ctx(), m, "download", "0"));
    EXPECT_TRUE(Catalog_Write(box.Ctx(), m, "runsetup", "0"));
  }
  EXPECT_TRUE(Catalog_Write(box.Ctx(), "update", "update", "M1,M2"));
  // Where M1's package should go stands a folder.
  fs::create_directories(box.Install() + "update/M1-080314120000/m1.bin");

  EXPECT_EQ(Batch_Run(Update_Option_Of("2")), Download_End::Done);

  // The reason is the system's, in the log: nothing else shows it.
  const std::vector<std::string> lines = Log_Lines();
  // Six lines: the write error comes before M1's start line.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(
      lines[0].rfind("download error = cannot write " + box.Install() + "update/M1-080314120000/m1.bin: ", 0),
      0u)
      << lines[0];
  // Something must follow ": ", the system's reason for the failure.
  EXPECT_GT(lines[0].size(), lines[0].find(": ") + 2);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
            (std::vector<std::string>{"M1 download = start", "M1 download = Failure", "M2 download = start",
                                      "M2 download = ok", "User_Process_Current = downloaded"}));
  // M2 is fetched whole although M1 failed before it.
  EXPECT_EQ(test::Read_File(box.Install() + "update/M2-080314120000/m2.bin"), m2);
}

}  // namespace
}  // namespace quelta
