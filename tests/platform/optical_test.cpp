/*
 * Tests the optical drive layer in two modes. When QUELTA_OPTICAL names a file, Optical_Drives,
 * Optical_Drive_Of and the tray moves read and rewrite that sectioned file instead of devices.
 * When the variable is unset, as the sandbox leaves it, the calls look at sysfs and the real
 * device nodes. Each test points the variable at a fresh file through the fixture's Simulate, then
 * checks what the calls report and what they leave in the file. Most checks run over a table of
 * cases.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/optical.h"
#include "tests/support/sandbox.h"

namespace quelta::platform {
namespace {

// Two drives, one per section: sr0 with an empty oem, no disc and a closed tray, and sr1 marked
// OEM with a disc. A ';' after blanks starts a note that is dropped from the value, so sr1's model
// reads "QD DVD-RW 18X".
const char* kDemoFile =
    "; one section per drive, named by its device name\n"
    "[sr0]\n"
    "model=QD-2080\n"
    "rev=1.02\n"
    "serial=QD00123\n"
    "oem=            ; \"OEM\" marks a drive built for a PC maker\n"
    "disc=0          ; 1 when a readable disc is in the drive\n"
    "tray=closed     ; open or closed\n"
    "\n"
    "[sr1]\n"
    "model=QD DVD-RW 18X ; inline note\n"
    "rev=2.10\n"
    "serial=\n"
    "oem=OEM\n"
    "disc=1\n"
    "tray=closed\n";

class OpticalTest : public ::testing::Test {
 protected:
  // setenv overwrites any earlier value, so each call inside a loop replaces the previous
  // simulation.
  std::string Simulate(const std::string& contents) {
    // The file always lands at the same sandbox path, so a later call rewrites the earlier file.
    std::string path = box.Write("optical.ini", contents);
    ::setenv("QUELTA_OPTICAL", path.c_str(), 1);
    // The path is returned so a test can read back what a tray move wrote.
    return path;
  }
  // The sandbox's root also serves as a folder that is not a simulation file.
  test::Sandbox box;
};

// Drives come out in section order, each at /dev/ plus its section name. An empty oem counts as
// false.
TEST_F(OpticalTest, SimulatedDrivesInFileOrder) {
  Simulate(kDemoFile);
  auto drives = Optical_Drives();
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[0].path, "/dev/sr0");
  EXPECT_EQ(drives[0].model, "QD-2080");
  EXPECT_EQ(drives[0].revision, "1.02");
  EXPECT_EQ(drives[0].serial, "QD00123");
  EXPECT_FALSE(drives[0].oem);
  EXPECT_FALSE(drives[0].disc_ready);
  EXPECT_FALSE(drives[0].tray_open);
  EXPECT_EQ(drives[1].path, "/dev/sr1");
  EXPECT_EQ(drives[1].model, "QD DVD-RW 18X");
  EXPECT_EQ(drives[1].serial, "");
  EXPECT_TRUE(drives[1].oem);
  EXPECT_TRUE(drives[1].disc_ready);
}

TEST_F(OpticalTest, SimulatedValues) {
  struct Case {
    const char* body;
    const char* model;
    bool oem, disc_ready, tray_open;
  };
  // In order, the cases show that a ';' with no blank before it stays in the value ("A;B"), and
  // that oem matches "OEM" in any case but only whole ("OEMX" is false). They show that only "1"
  // makes a disc ready and only "open" opens the tray, and that an open tray makes the disc not
  // ready even with disc=1. Key names ignore case and blanks around '='. A section with no keys is
  // still a drive.
  const Case cases[] = {
      {"model=A;B\noem=oem\ndisc=1\ntray=CLOSED", "A;B", true, true, false},
      {"model=X\t; tab comment\noem=OEMX\ndisc=1\ntray=open", "X", false, false, true},
      {"model=; only a comment\ndisc=yes\ntray=half", "", false, false, false},
      {"MODEL = spaced out \nDISC = 1 ; ready", "spaced out", false, true, false},
      {"", "", false, false, false},
  };
  for (const auto& c : cases) {
    Simulate(std::string("[sr3]\n") + c.body + "\n");
    auto drives = Optical_Drives();
    ASSERT_EQ(drives.size(), 1u) << c.body;
    EXPECT_EQ(drives[0].model, c.model) << c.body;
    EXPECT_EQ(drives[0].oem, c.oem) << c.body;
    EXPECT_EQ(drives[0].disc_ready, c.disc_ready) << c.body;
    EXPECT_EQ(drives[0].tray_open, c.tray_open) << c.body;
  }
}

// A drive is listed only for a closed "[name]" header with a plain name. Anything without a valid
// section yields nothing rather than an error.
TEST_F(OpticalTest, MalformedFilesGiveOnlyWellNamedDrives) {
  struct Case {
    std::string contents;
    std::vector<std::string> paths;
  };
  // The third case keeps its embedded NUL byte through the explicit length. In the fourth, names
  // holding "..", '/', a blank or nothing are skipped and only sr2 is kept. In the fifth, the
  // repeat [SR0] is not listed again and the unclosed "[sr1" is no header.
  const Case cases[] = {
      {"", {}},
      {"model=no section\ndisc=1\n", {}},
      {std::string("\x01\x02[\xff\0]\nmodel=x\n", sizeof("\x01\x02[\xff\0]\nmodel=x\n") - 1), {}},
      {"[../etc]\nmodel=x\n[sr0/x]\n[a b]\n[]\n[sr2]\nmodel=ok\n", {"/dev/sr2"}},
      {"[sr0]\nmodel=first\n[SR0]\nmodel=again\n[sr1\nmodel=open header\n", {"/dev/sr0"}},
  };
  for (const auto& c : cases) {
    Simulate(c.contents);
    std::vector<std::string> paths;
    for (const auto& d : Optical_Drives()) paths.push_back(d.path);
    EXPECT_EQ(paths, c.paths) << c.contents;
  }
  // An empty value or a missing file gives no drives and no tray move; an empty value does not
  // fall back to the real drives.
  for (const char* file : {"", "/nonexistent/optical.ini"}) {
    ::setenv("QUELTA_OPTICAL", file, 1);
    EXPECT_TRUE(Optical_Drives().empty()) << file;
    EXPECT_EQ(Optical_Tray_Open("/dev/sr0"), Tray_Move::Failed) << file;
  }
  ::setenv("QUELTA_OPTICAL", box.Root().c_str(), 1);  // a folder, not a file
  EXPECT_TRUE(Optical_Drives().empty());
}

// A tray move rewrites only the tray line of its own section and keeps every other byte, notes
// included.
TEST_F(OpticalTest, TrayMovesPersistToTheFile) {
  std::string file = Simulate(kDemoFile);
  ASSERT_EQ(Optical_Tray_Open("/dev/sr1"), Tray_Move::Done);
  auto drives = Optical_Drives();
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_TRUE(drives[1].tray_open);
  EXPECT_FALSE(drives[1].disc_ready);  // the disc is still in, but not readable
  EXPECT_FALSE(drives[0].tray_open);
  std::string text = test::Read_File(file);
  EXPECT_NE(text.find("[sr1]\nmodel=QD DVD-RW 18X ; inline note\nrev=2.10\nserial=\noem=OEM\n"
                      "disc=1\ntray=open\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("tray=closed     ; open or closed"), std::string::npos) << "sr0 untouched";

  ASSERT_EQ(Optical_Tray_Close("/dev/sr1"), Tray_Move::Done);
  drives = Optical_Drives();
  EXPECT_FALSE(drives[1].tray_open);
  EXPECT_TRUE(drives[1].disc_ready);

  std::string before = test::Read_File(file);
  // Only the exact form /dev/<section> names a drive. Bare names, paths through "..", a bare
  // folder and the empty string all fail, and the unchanged file below shows that none of them
  // writes.
  for (const char* path : {"/dev/sr9", "sr1", "/dev/../sr1", "/dev/", ""}) {
    EXPECT_EQ(Optical_Tray_Open(path), Tray_Move::Failed) << path;
    EXPECT_EQ(Optical_Tray_Close(path), Tray_Move::Failed) << path;
  }
  EXPECT_EQ(test::Read_File(file), before);
}

TEST_F(OpticalTest, LockedTrayStaysAsItIs) {
  struct Case {
    const char* lock;
    Tray_Move move;
    const char* tray_after_open;
  };
  // Only a lock value of "1", with or without a note, blocks the move. "yes" and an empty value do
  // not.
  const Case cases[] = {
      {"1", Tray_Move::Locked, "closed"}, {"1 ; a mounted disc", Tray_Move::Locked, "closed"},
      {"0", Tray_Move::Done, "open"},     {"yes", Tray_Move::Done, "open"},
      {"", Tray_Move::Done, "open"},
  };
  for (const auto& c : cases) {
    const std::string before = std::string("[sr0]\nmodel=QD-2080\ntray=closed\nlock=") + c.lock + "\n";
    std::string file = Simulate(before);
    EXPECT_EQ(Optical_Tray_Open("/dev/sr0"), c.move) << c.lock;
    // A locked move leaves the file byte for byte as it was, and every other move changes it.
    EXPECT_EQ(test::Read_File(file) == before, c.move == Tray_Move::Locked) << c.lock;
    auto drives = Optical_Drives();
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].tray_open, std::string(c.tray_after_open) == "open") << c.lock;
    // Closing gives the same answer as opening. A locked drive stays locked, and an unlocked one
    // closes the tray it just opened.
    EXPECT_EQ(Optical_Tray_Close("/dev/sr0"), c.move) << c.lock;
  }
}

// With simulated_ok set, the drive comes from the file, and the device name is matched without
// regard to case. The unread key is carried over as written, and a qd0 section is found as well.
// With simulated_ok unset, the real node decides.
TEST_F(OpticalTest, SimulatedDriveOfAPath) {
  Simulate(
      std::string(kDemoFile) +
      "\n[sr2]\nmodel=QD-3000\nunread=serial: /dev/sr2 not opened (Permission denied)\n[qd0]\nmodel=QD\n");
  struct Case {
    const char* path;
    bool simulated_ok;
    const char* model;  // nullptr: no drive
    const char* unread;
  };
  const Case cases[] = {
      {"/dev/sr1", true, "QD DVD-RW 18X", ""},
      {"/dev/SR0", true, "QD-2080", ""},
      {"/dev/sr2", true, "QD-3000", "serial: /dev/sr2 not opened (Permission denied)"},
      {"/dev/sr9", true, nullptr, ""},
      {"sr1", true, nullptr, ""},
      {"/dev/../dev/sr1", true, nullptr, ""},
      {"/dev/qd0", true, "QD", ""},
      // Not taken from the file: the real node is checked, and no machine has one there.
      {"/dev/qd0", false, nullptr, ""},
  };
  for (const auto& c : cases) {
    auto d = Optical_Drive_Of(c.path, c.simulated_ok);
    ASSERT_EQ(d.has_value(), c.model != nullptr) << c.path;
    if (!d) continue;
    EXPECT_EQ(d->model, c.model) << c.path;
    EXPECT_EQ(d->unread, c.unread) << c.path;
  }
}

// Only the block device node of an sr drive is a drive; each of these is not, and its
// tray is not moved either.
TEST_F(OpticalTest, OnlyAnSrBlockDeviceIsADrive) {
  std::filesystem::create_directories(box.Path("nodes"));
  const std::string regular = box.Write("nodes/sr0", "not a device\n");
  const std::string cdrom = box.Path("nodes/cdrom-11-0"), loop = box.Path("nodes/loop-7-0");
  const std::string link = box.Path("nodes/cdrom-link"), loop_link = box.Path("nodes/loop-link");
  // Device nodes can only be made as root. Without them, the cases for the block nodes of majors
  // 11 and 7 are left out.
  bool nodes = ::geteuid() == 0 && ::mknod(cdrom.c_str(), S_IFBLK | 0600, makedev(11, 0)) == 0 &&
               ::mknod(loop.c_str(), S_IFBLK | 0600, makedev(7, 0)) == 0;
  std::filesystem::create_symlink(cdrom, link);
  std::filesystem::create_symlink("/dev/loop0", loop_link);
  // The node of major 11 is a drive only when sysfs has an sr device of that number.
  std::error_code ec;
  // On a failed read, read_symlink sets ec and returns an empty path, so the match fails and sr0
  // is false.
  const bool sr0 = std::regex_match(
      std::filesystem::read_symlink("/sys/dev/block/11:0", ec).filename().string(), std::regex("sr[0-9]+"));
  struct Case {
    std::string path;
    bool drive;
  };
  std::vector<Case> cases = {
      {"", false},      {"/dev/null", false}, {"/dev/loop0", false}, {box.Path("nodes"), false},
      {regular, false}, {link, false},        {loop_link, false},    {box.Path("nodes/missing"), false},
  };
  if (nodes) {
    cases.push_back({cdrom, sr0});
    cases.push_back({loop, false});
  }
  for (const auto& c : cases) {
    // With no simulation file set, both modes must give the same answer for each of these paths.
    EXPECT_EQ(Optical_Drive_Of(c.path, false).has_value(), c.drive) << c.path;
    EXPECT_EQ(Optical_Drive_Of(c.path, true).has_value(), c.drive) << c.path;
    if (!c.drive) {
      EXPECT_EQ(Optical_Tray_Open(c.path), Tray_Move::Failed) << c.path;
    }
  }
  // Asked for the real node, a simulation file does not count.
  Simulate("[null]\nmodel=QD-2080\n[loop0]\nmodel=QD-2080\n");
  // Once the file has sections named null and loop0, the simulated lookup finds them, while the
  // real lookup still rejects nodes that are not sr devices.
  for (const char* path : {"/dev/null", "/dev/loop0"}) {
    EXPECT_FALSE(Optical_Drive_Of(path, false).has_value()) << path;
    EXPECT_TRUE(Optical_Drive_Of(path, true).has_value()) << path;
  }
}

TEST_F(OpticalTest, RealDrivesAreTheSrDevicesOfSysfs) {
  // The sandbox leaves QUELTA_OPTICAL unset: the machine's own drives.
  size_t expected = 0;
  std::error_code ec;
  // With ec, a missing /sys/block yields no entries, and the expected count stays 0.
  for (const auto& e : std::filesystem::directory_iterator("/sys/block", ec))
    if (std::regex_match(e.path().filename().string(), std::regex("sr[0-9]+"))) ++expected;
  auto drives = Optical_Drives();
  EXPECT_EQ(drives.size(), expected);
  for (const auto& d : drives) EXPECT_TRUE(std::regex_match(d.path, std::regex("/dev/sr[0-9]+")));
}

}  // namespace
}  // namespace quelta::platform
