/*
 * Tests how the installer's result file is read and recorded. Result_Text_Parse turns its text
 * into ordered status and error-code lines. The word readers map an install status and the agent's
 * start argument. Install_Succ_Chk reads the result file from the install folder and writes what
 * it finds into the catalogue, the install record and today's activity log, under the fixture's
 * date 080314.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "shell/agent_state.h"
#include "install/result_file.h"
#include "tests/install/install_fixture.h"

namespace quelta {
namespace {

// "S value" for a status, "E value" for an error code, joined by "|".
std::string Shown(const Result_Lines& lines) {
  // The value is appended even when it is empty, so an empty status shows as "S ".
  std::string out;
  for (const auto& line : lines)
    out +=
        (out.empty() ? "" : "|") + std::string(line.kind == Result_Kind::Status ? "S " : "E ") + line.value;
  return out;
}

TEST(ResultFileParseTest, StatusAndErrorCodeLinesInFileOrder) {
  const std::string a248(248, 'A');
  struct Case {
    const char* name;
    std::string text;
    std::string found;
  };
  // Keys are matched by prefix, in any case and trimmed: STATUSCODE counts as a status and
  // ERRCODES as an error code, while ERR_CODE and NOTE STATUS match nothing. The value is the text
  // between the first and second '='. The expected values imply that each line is cut after 255
  // bytes: "STATUS=" takes 7, leaving 248 for the value. A cut that falls inside the two-byte é
  // drops the whole character, leaving 247 A's.
  const Case cases[] = {
      {"installer's own file", "STATUS=OK\r\nERRORCODE=0\r\n", "S OK|E 0"},
      {"comments and blank lines", "; STATUS=NG\n\n;ERRORCODE=5\nSTATUS=OK\n", "S OK"},
      {"any case, blanks around", "  status = ok \n\tErrorCode= 12 \n", "S ok|E 12"},
      {"four error-code spellings", "ERRORCODE=1\nERROR CODE=2\nerrcode=3\nErr Code=4\nERR_CODE=5\n",
       "E 1|E 2|E 3|E 4"},
      {"a longer key that starts alike", "STATUSCODE=3\nERRCODES=7\n", "S 3|E 7"},
      {"two statuses keep their order", "STATUS=NG\r\nERRORCODE=9\r\nSTATUS=OK\r\n", "S NG|E 9|S OK"},
      {"no '=' records nothing", "STATUS OK\nERRORCODE 5\nSTATUS=NG\n", "S NG"},
      {"second field only", "STATUS=OK=later\nERRORCODE==1\nSTATUS=\n", "S OK|E |S "},
      {"other keys", "RESULT=OK\nNOTE STATUS=OK\n", ""},
      {"CR line ends", "STATUS=OK\rERRORCODE=0\r", "S OK|E 0"},
      {"mixed ends, last line unended", "STATUS=OK\r\n\rERRORCODE=9", "S OK|E 9"},
      {"10 KB line is cut", "STATUS=" + std::string(10000, 'A') + "\nERRORCODE=1\n", "S " + a248 + "|E 1"},
      {"'=' beyond the cut", "STATUS" + std::string(10000, ' ') + "=OK\rERRORCODE=1\r", "E 1"},
      {"cut before a split character", "STATUS=" + a248.substr(1) + "\xC3\xA9" + "B\n",
       "S " + a248.substr(1)},
      {"empty file", "", ""},
  };
  for (const auto& c : cases) {
    const Result_Lines lines = Result_Text_Parse(c.text);
    EXPECT_EQ(Shown(lines), c.found) << c.name;
    // Whatever the input, no value may exceed kResultLineLimit.
    for (const auto& line : lines) EXPECT_LE(line.value.size(), kResultLineLimit) << c.name;
  }
}

// The words the installer, the catalogue and the history use for a run's end; the start
// argument of the agent. Both are read once, any case, trimmed; other words are neither.
TEST(WordsTest, InstallStatusAndStartArgument) {
  // Only the whole trimmed word counts, so "OKAY" and "N G" read as None.
  const std::pair<const char*, Install_Status> statuses[] = {
      {"OK", Install_Status::Ok}, {" ok ", Install_Status::Ok},   {"Ng", Install_Status::Ng},
      {"", Install_Status::None}, {"OKAY", Install_Status::None}, {"N G", Install_Status::None}};
  for (const auto& [text, status] : statuses) EXPECT_EQ(Install_Status_Of(text), status) << text;
  // "auto x" is Other, so the start argument must be exactly one of the words once trimmed, in any
  // case.
  const std::pair<const char*, Start_Argument> arguments[] = {
      {"auto", Start_Argument::Auto}, {" AUTO ", Start_Argument::Auto},  {"VexaRun", Start_Argument::Logon},
      {"", Start_Argument::Other},    {"auto x", Start_Argument::Other}, {"vexa", Start_Argument::Other}};
  for (const auto& [text, argument] : arguments) EXPECT_EQ(Start_Argument_Of(text), argument) << text;
}

class InstallSuccChkTest : public test::Install_Fixture {};

TEST_F(InstallSuccChkTest, RecordsEveryLineOfTheResultFile) {
  struct Case {
    const char* result_file;
    const char* setupresult;
    const char* errcode;
    const char* ret;
    const char* upver;
    const char* log;
  };
  // Only an ng status makes the record NG with an empty upver. In the third case the last status
  // wins the catalogue, while the log lists every line in file order.
  const Case cases[] = {
      {"STATUS=OK\r\nERRORCODE=0\r\n", "OK", "0", "OK", "1.05",
       "QD-20 update = OK\r\nQD-20 update errcode= 0\r\n"},
      {"status=ng\rerrcode=1002\r", "ng", "1002", "NG", "",
       "QD-20 update = ng\r\nQD-20 update errcode= 1002\r\n"},
      {"ERRORCODE=1\nSTATUS=FAIL\nSTATUS=OK\n", "OK", "1", "OK", "1.05",
       "QD-20 update errcode= 1\r\nQD-20 update = FAIL\r\nQD-20 update = OK\r\n"},
  };
  const Drive_Inventory drives = Drives({{"QD-20", "1.00"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result_file);
    Catalog("[QD-20]\nver=1.05\n");
    // Removing the record and today's log means each case's comparison covers only its own run.
    std::filesystem::remove(box.Install() + kRecordFileName);
    std::filesystem::remove(Log_File_Path(box.Ctx(), box.Ctx().Now()));
    box.Write(std::string("install/") + kResultFileName, c.result_file);

    Install_Succ_Chk(box.Ctx(), "QD-20", drives);
    EXPECT_EQ(Catalog_Read(box.Ctx(), "QD-20", catalog::setupdate), "080314");
    EXPECT_EQ(Catalog_Read(box.Ctx(), "QD-20", catalog::setupresult), c.setupresult);
    EXPECT_EQ(Catalog_Read(box.Ctx(), "QD-20", catalog::errcode), c.errcode);
    EXPECT_EQ(Record_Read(box.Ctx(), "QD-20", record::ret), c.ret);
    EXPECT_EQ(Record_Read(box.Ctx(), "QD-20", record::upver), c.upver);
    EXPECT_EQ(Record_Read(box.Ctx(), "QD-20", record::oldver), "1.00");
    EXPECT_EQ(Log_Text(), c.log);
  }
}

// With no result file the path is logged and setupdate is still written, but setupresult keeps its
// old value and no record file is made.
TEST_F(InstallSuccChkTest, MissingResultFileIsLogged) {
  Catalog("[QD-20]\nver=1.05\nsetupresult=OK\n");
  Install_Succ_Chk(box.Ctx(), "QD-20", Drives({{"QD-20", "1.00"}}));
  EXPECT_EQ(Log_Text(), "QD-20 update = File not found " + box.Install() + "queltafwup.txt\r\n");
  EXPECT_EQ(Catalog_Read(box.Ctx(), "QD-20", catalog::setupdate), "080314");
  EXPECT_EQ(Catalog_Read(box.Ctx(), "QD-20", catalog::setupresult), "OK");  // left as it was
  EXPECT_FALSE(std::filesystem::exists(box.Install() + kRecordFileName));
}

}  // namespace
}  // namespace quelta
