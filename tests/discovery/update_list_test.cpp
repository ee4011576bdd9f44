/*
 * Tests of turning the saved catalogue reply into an update list. Ver_Compare orders version
 * texts, and Update_List_Make matches the norrid.dat records against the drive inventory. It
 * writes the list and per-model flags to the catalogue file that Catalog_Read reads back, and it
 * leaves out records not signed by an installed release key. Down_File_Check then checks the
 * downloaded packages against the listed sizes and sets each model's download flag. The fixture
 * writes the inventory and the reply into the sandbox's install folder, and Update_List_Make must
 * run before the list is read or checked.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/activity_log.h"
#include "common/release_signature.h"
#include "common/settings.h"
#include "common/signed_reply.h"
#include "discovery/catalog.h"
#include "discovery/drive_inventory.h"
#include "discovery/update_list.h"
#include "tests/support/sandbox.h"
#include "tests/support/signing.h"

namespace quelta {
namespace {

namespace fs = std::filesystem;

struct Drive {
  std::string model, version;
};

class UpdateListTest : public ::testing::Test {
 protected:
  Drive_Inventory drives;
  void SetUp() override { drives = Drive_Inventory{}; }
  void Drives(const std::vector<Drive>& list) {
    std::string raw;
    // Each drive becomes a MODEL= line followed by its VER= line, the listing format Odd_Info_Read
    // parses.
    for (const auto& d : list) raw += "MODEL=" + d.model + "\r\nVER=" + d.version + "\r\n";
    // The inventory is reset first, so repeated calls within one test do not add drives.
    drives = Drive_Inventory{};
    Odd_Info_Read(box.Ctx(), drives, box.Write("install/dummy1.txt", raw));
  }
  // Catalogue reply lines with "|" for the field separator.
  void Reply(std::string text) {
    // Replacing | with the real separator keeps the records in the tests readable.
    for (char& c : text)
      if (c == '|') c = kFieldSeparator;
    box.Write("install/norrid.dat", text);
  }
  test::Sandbox box;
};

TEST(VerCompareTest, ComparesGroupByGroup) {
  struct Case {
    const char* a;
    const char* b;
    int result;
  };
  // Groups compare as numbers, so 1.10 > 1.9 and 1.5 equals 1.05. Missing or empty groups count as
  // zero, so 1.0 equals 1.0.0 and 1..2 equals 1.0.2. Lowercase ranks above uppercase, and digit
  // runs longer than 64 bits still compare correctly.
  const Case cases[] = {
      {"1.05", "1.04", 1},
      {"1.10", "1.9", 1},
      {"1.5", "1.05", 0},
      {"1.0", "1.0.0", 0},
      {"IL01", "IL00", 1},
      {"1.0A", "1.09", 1},
      {"", "0", 0},
      {"", "", 0},
      {"1", "", 1},
      {"2", "10", -1},
      {"1..2", "1.0.2", 0},
      {"1.0a", "1.0A", 1},
      {"1.99999999999999999999999", "1.99999999999999999999998", 1},
      {"1.000000000000000000000001", "1.1", 0},
      {"123456789012345678901234567890", "99999999999999999999", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Ver_Compare(c.a, c.b), c.result) << c.a << " vs " << c.b;
    // The reversed comparison must give the negated result, so every case also checks
    // antisymmetry.
    EXPECT_EQ(Ver_Compare(c.b, c.a), -c.result) << c.b << " vs " << c.a;
  }
}

TEST_F(UpdateListTest, EntryOnlyForANewerFirmwareThatApplies) {
  struct Case {
    const char* record;
    const char* drive_version;
    bool entry;
  };
  // An entry needs ver newer than the drive and verfield either 0 or a list holding the drive's
  // version; il00,il01 shows the list matches regardless of case. A missing ver, verfield, drive
  // version or matching record gives no entry.
  const Case cases[] = {
      {"model=M1|ver=1.05|verfield=0", "1.04", true},
      {"model=M1|ver=1.05|verfield=0", "1.05", false},  // equal
      {"model=M1|ver=1.05|verfield=0", "1.06", false},  // the drive is newer
      {"model=M1|ver=1.05|verfield=1.00,1.01", "1.01", true},
      {"model=M1|ver=1.05|verfield=1.00,1.01", "1.02", false},
      {"model=M1|ver=IL02|verfield=il00,il01", "IL01", true},
      {"model=M1|ver=1.05", "1.00", false},                // no verfield
      {"model=M1|verfield=0", "1.00", false},              // no ver
      {"model=M1|ver=1.05|verfield=0", "", false},         // drive without version
      {"model=OTHER|ver=1.05|verfield=0", "1.00", false},  // no record for the model
  };
  for (const auto& c : cases) {
    Drives({{"M1", c.drive_version}});
    Reply(std::string(c.record) + "\r\n");
    // The return value tells whether any entry was made; with one, the update key names the model,
    // up_seq its slot and downselect is 1.
    EXPECT_EQ(Update_List_Make(box.Ctx(), drives), c.entry) << c.record << " / " << c.drive_version;
    EXPECT_EQ(Catalog_Read(box.Ctx(), "update", "update"), c.entry ? "M1" : "") << c.record;
    EXPECT_EQ(Catalog_Read(box.Ctx(), "update", "up_seq"), c.entry ? "1" : "") << c.record;
    EXPECT_EQ(Catalog_Read(box.Ctx(), "M1", "downselect"), c.entry ? "1" : "") << c.record;
  }
}

TEST_F(UpdateListTest, ListNamesModelsAndSlotsWithFreshFlags) {
  // M1 appears twice and M2 has no newer version. up_seq therefore lists the 1-based inventory
  // slots 1, 3 and 4, skipping M2 in slot 2.
  Drives({{"M1", "1.00"}, {"M2", "2.00"}, {"M3", "1.00"}, {"M1", "1.00"}});
  Reply(
      "model=M1|ver=1.01|verfield=0|download=1|setup=1\r\n"
      "model=M2|ver=2.00|verfield=0\r\n"
      "model=M3|ver=1.10|verfield=1.00\r\n");
  // An old list is written first to show that it is replaced entirely.
  box.Write("install/norrid.ini", "[update]\nupdate=OLD\nup_seq=5\n");
  ASSERT_TRUE(Update_List_Make(box.Ctx(), drives));
  EXPECT_EQ(Catalog_Read(box.Ctx(), "update", "update"), "M1,M3,M1");
  EXPECT_EQ(Catalog_Read(box.Ctx(), "update", "up_seq"), "1,3,4");
  EXPECT_EQ(Update_List_Entries(box.Ctx()), (std::vector<std::string>{"M1", "M3", "M1"}));
  // The flags are set fresh even though the reply says download=1 and setup=1: the select flags
  // are 1 and the rest 0, and M2 gets no section at all.
  const std::pair<const char*, const char*> flags[] = {
      {"downselect", "1"}, {"download", "0"}, {"setupselect", "1"}, {"runsetup", "0"}, {"setup", "0"}};
  for (const auto& [key, value] : flags) {
    EXPECT_EQ(Catalog_Read(box.Ctx(), "M1", key), value) << key;
    EXPECT_EQ(Catalog_Read(box.Ctx(), "M3", key), value) << key;
    EXPECT_EQ(Catalog_Read(box.Ctx(), "M2", key), "") << key;
  }
}

// With release keys installed only a record the maker's release key signed is offered: a
// record the server added or changed is left out with one log line. During a rollover both
// keys are held; once the old one is dropped, what it signed is left out too.
TEST_F(UpdateListTest, WithReleaseKeysOnlySignedRecordsAreOffered) {
  const Key_Pair old_key = Key_Pair_Make(), new_key = Key_Pair_Make(), stranger = Key_Pair_Make();
  // Filled-in fields feed the signature; the record's field order matches the line builder below.
  const Firmware_Record record{"M1", "1.01",     "0",      "m1", "m1.bin", "900", std::string(64, 'c'),
                               "/s", "20261120", "103000", "0"};
  auto line = [](const Firmware_Record& r, const std::string& signature) {
    return "model=" + r.model + "|ver=" + r.ver + "|verfield=" + r.verfield + "|folder=" + r.folder +
           "|filename=" + r.filename + "|filesize=" + r.filesize + "|sha256=" + r.sha256 +
           "|filepar=" + r.filepar + "|date=" + r.date + "|time=" + r.time + "|reboot=" + r.reboot +
           "|eng=text" + (signature.empty() ? "" : "|relsig=" + signature);
  };
  // Only filesize differs, which is enough to make the signed copy fail.
  Firmware_Record bigger = record;
  bigger.filesize = "901";
  struct Case {
    const char* name;
    std::vector<Key_Pair> installed;
    std::string reply;
    bool offered;
  };
  const Case cases[] = {
      {"signed", {new_key}, line(record, Record_Sign(new_key.secret_key, record)), true},
      {"unsigned", {new_key}, line(record, ""), false},
      {"signed by another key", {new_key}, line(record, Record_Sign(stranger.secret_key, record)), false},
      {"changed after signing", {new_key}, line(bigger, Record_Sign(new_key.secret_key, record)), false},
      {"old key during a rollover",
       {old_key, new_key},
       line(record, Record_Sign(old_key.secret_key, record)),
       true},
      {"old key dropped", {new_key}, line(record, Record_Sign(old_key.secret_key, record)), false},
  };
  Log_Folder_Make(box.Ctx());
  Drives({{"M1", "1.00"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case installs its own release keys, covering a rollover with both keys and then the old
    // one dropped.
    test::Release_Keys_Write(box, c.installed);
    Reply(c.reply + "\r\n");
    const std::string log_before = test::Read_File(Log_File_Path(box.Ctx(), box.Ctx().Now()));
    EXPECT_EQ(Update_List_Make(box.Ctx(), drives), c.offered);
    const std::string log =
        test::Read_File(Log_File_Path(box.Ctx(), box.Ctx().Now())).substr(log_before.size());
    // Exactly the refused cases log a refusal line, as found in the log text this call added.
    EXPECT_EQ(log.find("release signature refused = ") != std::string::npos, !c.offered) << log;
  }
  // Without release keys the records go as they always did.
  fs::remove(box.Install() + kReleaseKeysName);
  Reply(line(record, "") + "\r\n");
  EXPECT_TRUE(Update_List_Make(box.Ctx(), drives));
}

TEST_F(UpdateListTest, NoEntryLeavesNoList) {
  Drives({{"M1", "1.00"}});
  Reply("\r\n");
  // A list from before exists; with no entry it must be removed, not left behind.
  box.Write("install/norrid.ini", "[update]\nupdate=OLD\nup_seq=5\n");
  EXPECT_FALSE(Update_List_Make(box.Ctx(), drives));
  EXPECT_FALSE(fs::exists(box.Install() + kCatalogFileName));
  EXPECT_TRUE(Update_List_Entries(box.Ctx()).empty());
  EXPECT_TRUE(Down_File_Check(box.Ctx()));  // an empty list
}

TEST_F(UpdateListTest, DownFileCheckMarksCompletePackages) {
  Drives({{"M1", "1.00"}, {"M2", "1.00"}});
  // Packages are looked for under update/<model>-<date><time>/<filename>, here M1-DT and M2-DT.
  Reply(
      "model=M1|ver=1.01|verfield=0|filename=m1.bin|filesize=900|date=D|time=T\r\n"
      "model=M2|ver=1.01|verfield=0|filename=m2.bin|filesize=10|date=D|time=T\r\n");
  ASSERT_TRUE(Update_List_Make(box.Ctx(), drives));
  const std::string m1 = box.Install() + "update/M1-DT/m1.bin";
  const std::string m2 = box.Install() + "update/M2-DT/m2.bin";

  EXPECT_FALSE(Down_File_Check(box.Ctx()));  // nothing on disk
  // M1 gets 899 bytes against a listed 900, while M2 gets exactly its listed 10 bytes.
  box.Write("install/update/M1-DT/m1.bin", std::string(899, 'x'));
  box.Write("install/update/M2-DT/m2.bin", std::string(10, 'x'));
  EXPECT_FALSE(Down_File_Check(box.Ctx()));  // M1 one byte short
  EXPECT_EQ(Catalog_Read(box.Ctx(), "M1", "download"), "0");
  // The download flag is set per model, so a complete M2 shows as 1 even though the check as a
  // whole fails.
  EXPECT_EQ(Catalog_Read(box.Ctx(), "M2", "download"), "1");
  box.Write("install/update/M1-DT/m1.bin", std::string(900, 'x'));
  EXPECT_TRUE(Down_File_Check(box.Ctx()));
  EXPECT_EQ(Catalog_Read(box.Ctx(), "M1", "download"), "1");
}

}  // namespace
}  // namespace quelta
