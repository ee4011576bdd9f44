/*
 * Tests two writers of the install records against the fixture's catalogue, drives and fixed date.
 * FW_Install_OK_Set stores one model's status, new version and old drive version. Succ_Result_Set
 * writes one fwresult.dat line for each run section that ended OK or NG. Each case first rewrites
 * or removes the files it checks, so no case sees another's leftovers.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "install/install_records.h"
#include "tests/install/install_fixture.h"

namespace fs = std::filesystem;

namespace quelta {
namespace {

class InstallRecordsTest : public test::Install_Fixture {};

TEST_F(InstallRecordsTest, InstallRecordOfAModel) {
  struct Case {
    const char* model;
    const char* status;
    const char* upver;
    const char* oldver;
  };
  // QD-2 matches both slot 2 and " qd-2 " in slot 4, so the model is trimmed and matched in any
  // case, and the later slot's 2.20 wins; the catalogue's " 1.10 " is stored trimmed as "1.10".
  const Case cases[] = {
      {"QD-1", "OK", "1.10", "1.00"},   {"QD-1", "NG", "", "1.00"},
      {"QD-1", "ng", "", "1.00"},        // NG in any case
      {"QD-1", "FAIL", "1.10", "1.00"},  // only NG drops the new version
      {"QD-2", "OK", "2.30", "2.20"},    // two drives of the model: the later slot
      {"QD-9", "OK", "9.00", ""},        // no drive of the model
  };
  const Drive_Inventory drives =
      Drives({{"QD-1", "1.00"}, {"QD-2", "2.10"}, {"OTHER", "5.00"}, {" qd-2 ", "2.20"}});
  Catalog("[QD-1]\nver= 1.10 \n[QD-2]\nver=2.30\n[QD-9]\nver=9.00\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + c.status);
    // Stale "old" values are planted first, so every key is seen being overwritten, including
    // oldver becoming empty when no drive matches.
    box.Write("install/fwins.ini", std::string("[") + c.model + "]\nret=old\nupver=old\noldver=old\n");
    FW_Install_OK_Set(box.Ctx(), c.model, c.status, drives);
    EXPECT_EQ(Record_Read(box.Ctx(), c.model, record::ret), c.status);
    EXPECT_EQ(Record_Read(box.Ctx(), c.model, record::upver), c.upver);
    EXPECT_EQ(Record_Read(box.Ctx(), c.model, record::oldver), c.oldver);
  }
}

TEST_F(InstallRecordsTest, ResultListLines) {
  // Each field is joined to the next by the \x0F byte and the line ends in CRLF; eng comes trimmed
  // from the catalogue, kor is never written, and date comes from setupdate.
  const std::string kM1 =
      "model=M1\x0Fver=1.10\x0F"
      "eng=Faster reads\x0Fresult=OK\x0F"
      "date=080314\r\n";
  const std::string kM2 =
      "model=M2\x0Fver=2.00\x0F"
      "eng=\x0Fresult=ng\x0F"
      "date=080301\r\n";
  struct Case {
    const char* name;
    const char* existing;  // nullptr: no file
    bool read_only;
    std::vector<std::string> run;
    std::string contents;
  };
  // M3 (FAIL) and M4 (no result) give no line; " M2 " is trimmed; an existing read-only file is
  // still appended to; an empty run still creates the file.
  const Case cases[] = {
      {"OK and NG only", nullptr, false, {"M1", " M2 ", "M3", "M4"}, kM1 + kM2},
      {"read-only file is appended", "old\r\n", true, {"M1"}, "old\r\n" + kM1},
      {"empty run still makes the file", nullptr, false, {}, ""},
      {"nothing to write", nullptr, false, {"M3", "M4"}, ""},
  };
  Catalog(
      "[M1]\nver=1.10\neng= Faster reads \nkor=other language\nsetupresult=OK\nsetupdate=080314\n"
      "[M2]\nver=2.00\nsetupresult=ng\nsetupdate=080301\n"
      "[M3]\nver=3.00\nsetupresult=FAIL\nsetupdate=080314\n"
      "[M4]\nver=4.00\nsetupdate=080314\n");
  const std::string path = box.Install() + "fwresult.dat";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path);
    if (c.existing) box.Write("install/fwresult.dat", c.existing);
    if (c.read_only) fs::permissions(path, fs::perms::owner_read);
    Succ_Result_Set(box.Ctx(), c.run);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(test::Read_File(path), c.contents);
  }
}

}  // namespace
}  // namespace quelta
