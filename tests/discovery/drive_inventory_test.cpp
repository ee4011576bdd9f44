/*
 * Tests the drive inventory. Odd_Info_Read parses a raw drive list into slots, drops OEM drives
 * and rewrites dummy.txt with those it keeps. Odd_Info_Load gets the list from the drvprobe tool,
 * fed here by simulated drives. Odd_Start_Line joins the slots into one line, and CD_Ready_List
 * names the drives holding a disc.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "common/settings.h"
#include "discovery/drive_inventory.h"
#include "tests/support/product.h"
#include "tests/support/sandbox.h"

namespace quelta {
namespace {

namespace fs = std::filesystem;

class DriveInventoryTest : public ::testing::Test {
 protected:
  Drive_Inventory drives;
  void SetUp() override { drives = Drive_Inventory{}; }
  void Simulate(const std::string& drives) { test::Simulated_Drives(box, drives); }
  std::string Dummy() const { return test::Read_File(box.Install() + "dummy.txt"); }
  test::Sandbox box;
};

// This is the layout of a kept block in the rewritten dummy.txt: four CR LF separated lines, with
// no line end after the last.
std::string Block(const std::string& model, const std::string& ver, const std::string& sn = "",
                  const std::string& oem = "") {
  return "MODEL=" + model + "\r\nVER=" + ver + "\r\nSN=" + sn + "\r\nOEM=" + oem;
}

Drive_Slot S(const std::string& model, const std::string& ver = "", const std::string& sn = "",
             const std::string& oem = "") {
  return Drive_Slot{model, ver, sn, oem};
}

TEST_F(DriveInventoryTest, ReaderKeepsTheDrivesTheRulesAllow) {
  struct Case {
    const char* name;
    std::string raw;
    std::vector<Drive_Slot> kept;
    std::string dummy;  // the rewritten dummy.txt; not checked when empty
  };
  std::string six;
  for (int i = 1; i <= 6; ++i)
    six += "MODEL=M" + std::to_string(i) + "\r\nVER=V" + std::to_string(i) + "\r\n";
  std::string five_blocks;
  for (int i = 1; i <= 5; ++i)
    five_blocks += Block("M" + std::to_string(i), "V" + std::to_string(i)) + "\r\n";
  // OEM in any case drops a block, but OEMX is kept, and of six drives only five stay. Keys match
  // by prefix in any case, so Version and sNo count. A value stops at the next '=', and a bare VER
  // line clears the version. An empty model drops its block, and later drives move up. Each kept
  // block ends in CR LF, with one more CR LF closing the file.
  const Case cases[] = {
      {"first block OEM",
       Block("A", "1.00", "S1", "OEM") + "\r\n" + Block("B", "2.00", "S2") + "\r\n",
       {S("B", "2.00", "S2", "")},
       Block("B", "2.00", "S2") + "\r\n\r\n"},
      {"oem in lower case dropped, OEMX kept",
       "MODEL=A\nOEM=oem\nMODEL=B\nOEM=OEMX\n",
       {S("B", "", "", "OEMX")},
       ""},
      {"six blocks",
       six,
       {S("M1", "V1"), S("M2", "V2"), S("M3", "V3"), S("M4", "V4"), S("M5", "V5")},
       five_blocks},
      {"blanks around key, = and value", "  model = XD-20  \r\n ver =  1.0 \r\n", {S("XD-20", "1.0")}, ""},
      {"VER before any MODEL", "VER=9.99\nSN=X\nOEM=OEM\nMODEL=A\n", {S("A")}, ""},
      {"value ends at the next =", "MODEL=A\nVER=1.02=X\n", {S("A", "1.02")}, ""},
      {"key line without =", "MODEL=A\nVER=1\nVER\nSN\n", {S("A", "")}, ""},
      {"comments, empty lines, prefix keys",
       "; MODEL=X\n\nmodel=A\nVersion=2\nsNo=S\n",
       {S("A", "2", "S")},
       ""},
      {"renumbered after dropping",
       "MODEL=\nVER=1\nMODEL=B\nMODEL=C\nOEM=oEm\nMODEL=D\n",
       {S("B"), S("D")},
       Block("B", "") + "\r\n" + Block("D", "") + "\r\n\r\n"},
      {"nothing kept", "MODEL=A\nOEM=OEM\n", {}, "\r\n"},
  };
  for (const auto& c : cases) {
    drives = Drive_Inventory{};
    Odd_Info_Read(box.Ctx(), drives, box.Write("install/dummy1.txt", c.raw));
    for (int slot = 1; slot <= kDriveSlots; ++slot) {
      // Slots past the kept drives must stay empty.
      Drive_Slot want = slot <= static_cast<int>(c.kept.size()) ? c.kept[slot - 1] : Drive_Slot{};
      const Drive_Slot& got = drives.Slot(slot);
      EXPECT_EQ(got.model, want.model) << c.name << " slot " << slot;
      EXPECT_EQ(got.version, want.version) << c.name << " slot " << slot;
      EXPECT_EQ(got.serial, want.serial) << c.name << " slot " << slot;
      EXPECT_EQ(got.oem, want.oem) << c.name << " slot " << slot;
    }
    if (!c.dummy.empty()) {
      EXPECT_EQ(Dummy(), c.dummy) << c.name;
    }
  }
}

TEST_F(DriveInventoryTest, HugeLinesAreCutAndTheRestStillCounts) {
  // A model of 10 MB costs no more than its first bytes, and the next drive still reads.
  std::string korean;
  for (int i = 0; i < 100; ++i) korean += "가";  // 300 bytes
  const std::string raw = "MODEL=" + std::string(10 << 20, 'M') + "\nVER=1.00\nMODEL=QD-2080\nVER=1.02\n" +
                          "MODEL=" + korean + "\nVER=" + std::string(1000, '9') + "\n";
  Odd_Info_Read(box.Ctx(), drives, box.Write("install/dummy1.txt", raw));
  // Lines are cut at kDriveLineLimit bytes, so a value keeps the limit less its key and '=': six
  // bytes for MODEL=, four for VER=.
  EXPECT_EQ(drives.Slot(1).model, std::string(kDriveLineLimit - 6, 'M'));
  EXPECT_EQ(drives.Slot(1).version, "1.00");
  EXPECT_EQ(drives.Slot(2).model, "QD-2080");
  EXPECT_EQ(drives.Slot(2).version, "1.02");
  // The 300-byte model's cut falls inside a three-byte character, so the value backs off to 249
  // bytes.
  EXPECT_EQ(drives.Slot(3).model, korean.substr(0, 249));  // 83 whole characters, never half of one
  EXPECT_EQ(drives.Slot(3).version, std::string(kDriveLineLimit - 4, '9'));
  EXPECT_LT(Odd_Start_Line(drives).size(), 1000u);
}

TEST_F(DriveInventoryTest, LoadRunsTheDriveQueryTool) {
  box.Install_Program("drvprobe");
  Simulate(
      "[sr0]\nmodel=QD-2080\nrev=1.02\nserial=Q1\n"
      "[sr1]\nmodel=QD-OEM\nrev=9.00\noem=OEM\n"
      "[sr2]\nmodel=QD 3\nrev=3.00\n");
  // This stale file must be replaced by the tool's output.
  box.Write("install/dummy1.txt", "MODEL=stale\r\n");
  Odd_Info_Load(box.Ctx(), drives);
  EXPECT_TRUE(drives.present);
  EXPECT_EQ(drives.Slot(1).model, "QD-2080");
  EXPECT_EQ(drives.Slot(1).serial, "Q1");
  // The OEM drive leaves the slots and dummy.txt, so QD 3 moves up to slot 2, yet the raw
  // dummy1.txt still holds it.
  EXPECT_EQ(drives.Slot(2).model, "QD 3");
  EXPECT_EQ(drives.Slot(3).model, "");
  EXPECT_EQ(Dummy(), Block("QD-2080", "1.02", "Q1") + "\r\n" + Block("QD 3", "3.00") + "\r\n\r\n");
  EXPECT_NE(test::Read_File(box.Install() + "dummy1.txt").find("QD-OEM"), std::string::npos);
  // Every slot appears as Odd<n>=model,version, empty ones as a bare comma, joined by the 0x0F
  // byte.
  EXPECT_EQ(Odd_Start_Line(drives), "Odd1=QD-2080,1.02\x0FOdd2=QD 3,3.00\x0FOdd3=,\x0FOdd4=,\x0FOdd5=,");
}

TEST_F(DriveInventoryTest, NoFileMeansNoDrive) {
  // A missing tool, and a tool that finds no drive and so writes nothing.
  for (bool tool : {false, true}) {
    if (tool) box.Install_Program("drvprobe");
    Simulate("");
    // A stale dummy.txt is planted each time, and finding no drive must delete it.
    box.Write("install/dummy.txt", Block("STALE", "1") + "\r\n");
    Odd_Info_Load(box.Ctx(), drives);
    EXPECT_FALSE(drives.present) << tool;
    EXPECT_EQ(drives.Slot(1).model, "") << tool;
    EXPECT_FALSE(fs::exists(box.Install() + "dummy.txt")) << tool;
  }
}

TEST_F(DriveInventoryTest, ReadyListNamesDrivesWithADisc) {
  Simulate("[sr0]\nmodel=A\ndisc=0\n");
  EXPECT_EQ(CD_Ready_List(), "");
  // Only drives with disc=1 are named, as /dev/ plus the section, joined by ", ".
  Simulate("[sr0]\nmodel=A\ndisc=1\n[sr1]\nmodel=B\ndisc=1\n[sr2]\nmodel=C\ndisc=0\n");
  EXPECT_EQ(CD_Ready_List(), "/dev/sr0, /dev/sr1");
}

}  // namespace
}  // namespace quelta
