// Usage reports sent to the reference server, read back from what it stored.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <filesystem>

#include "common/activity_log.h"
#include "common/settings.h"
#include "discovery/drive_inventory.h"
#include "platform/clock.h"
#include "server/usage_report.h"
#include "tests/support/fwserver_runner.h"
#include "tests/support/sandbox.h"

namespace quelta {
namespace {

const std::vector<std::string> kSentProfileKeys = {"u_key",    "u_dos", "u_lang", "u_mb",    "u_hd",
                                                   "u_ram",    "u_cpu", "u_odd",  "u_oddsn", "u_oddver",
                                                   "u_oddoem", "u_sw1", "u_sw2",  "u_sw3"};

class CountPutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log_Folder_Make(box.Ctx());
    std::filesystem::create_directories(Data());
    drives.drive_slots[0] = {"QD-2080", "1.02", "S1", ""};
  }
  std::string Data() const { return box.Path("server"); }

  test::Sandbox box;
  Drive_Inventory drives;
};

TEST_F(CountPutTest, EachKindSendsItsScriptAndKeysInOrder) {
  test::Fw_Server server(Data());
  ASSERT_TRUE(server.Started());
  const struct {
    Report_Kind kind;
    std::string info_ok, model;
    const char* ver;      // catalogue's ver; nullptr for none
    const char* errcode;  // catalogue's errcode; nullptr for none
    std::string sent;     // script|key=value|...; a failure with details then has the profile
  } cases[] = {
      {Report_Kind::Success, "1", "QD-2080", "1.05", nullptr,
       "put_succ_count.asp|u_os=XP|u_model=QD-2080|u_ver=1.05"},
      {Report_Kind::Failure, "0", "QD-4120", "2.10", "21",
       "put_fail_count.asp|u_os=XP|u_model=QD-4120|u_ver=2.10"},
      {Report_Kind::Failure, "1", "QD-2080", "1.05", nullptr,
       "put_fail_info.asp|u_os=XP|u_model=QD-2080|u_ver=1.05|u_err="},
      // Without the user's agreement no details go, whatever the caller asks for.
      {Report_Kind::Failure_Info, "0", "QD-4120", "2.10", "21",
       "put_fail_count.asp|u_os=XP|u_model=QD-4120|u_ver=2.10"},
      {Report_Kind::Success, "0", "QW-500", nullptr, nullptr,
       "put_succ_count.asp|u_os=XP|u_model=QW-500|u_ver="},
      // A package that never ran is named by its code even without agreement: it says
      // nothing of the PC, and a staged release must not be held for it.
      {Report_Kind::Failure, "0", "QD-1650", "1.40", "1010",
       "put_fail_count.asp|u_os=XP|u_model=QD-1650|u_ver=1.40|u_err=1010"},
      {Report_Kind::Failure, "0", "QD-1651", "1.40", "1016",
       "put_fail_count.asp|u_os=XP|u_model=QD-1651|u_ver=1.40"},
      // Values that would end or change the query arrive as they were.
      {Report_Kind::Failure, "1", "QD X&Y 광", "1.0&u_os=ME β", "E 7+8%",
       "put_fail_info.asp|u_os=XP|u_model=QD X&Y 광|u_ver=1.0&u_os=ME β|u_err=E 7+8%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model + " " + c.sent);
    EXPECT_TRUE(Setting_Write(box.Ctx(), setting::userinfo_info_ok, c.info_ok));
    if (c.ver) {
      EXPECT_TRUE(Catalog_Write(box.Ctx(), c.model, catalog::ver, c.ver));
    }
    if (c.errcode) {
      EXPECT_TRUE(Catalog_Write(box.Ctx(), c.model, catalog::errcode, c.errcode));
    }
    const size_t before = test::Reports_Listed(Data()).size();
    QSignalSpy ended(Count_Put(box.Ctx(), server.Base_Url(), Os_Code::Os_XP, c.kind, c.model, "1", drives),
                     &Page_Text_Job::finished);
    ASSERT_TRUE(ended.wait(10000));
    const auto reports = test::Reports_Listed(Data());
    ASSERT_EQ(reports.size(), before + 1);
    const test::Listed_Report& report = reports.back();
    const bool profile = report.script == "put_fail_info.asp";
    ASSERT_GE(report.items.size(), profile ? kSentProfileKeys.size() : 0);
    const size_t head = report.items.size() - (profile ? kSentProfileKeys.size() : 0);
    std::string sent = report.script;
    for (size_t i = 0; i < head; ++i) sent += "|" + report.items[i].first + "=" + report.items[i].second;
    EXPECT_EQ(sent, c.sent);
    if (!profile) continue;
    std::vector<std::string> keys;
    for (size_t i = head; i < report.items.size(); ++i) keys.push_back(report.items[i].first);
    EXPECT_EQ(keys, kSentProfileKeys);
    EXPECT_EQ(report.items[head + 7].second, c.model);  // u_odd
    EXPECT_EQ(report.items[head + 8].second, "S1");     // u_oddsn of the current slot
  }
}

TEST_F(CountPutTest, NoServerOrNoAnswerDoesNotHoldTheRunUp) {
  EXPECT_TRUE(Catalog_Write(box.Ctx(), "QD-2080", catalog::ver, "1.05"));
  QSignalSpy dead(Count_Put(box.Ctx(), test::Dead_Address(), Os_Code::Os_XP, Report_Kind::Success, "QD-2080",
                            "1", drives),
                  &Page_Text_Job::finished);
  EXPECT_TRUE(dead.wait(10000));
  // The server would wait longer than the test may run: only the report's own bound ends it.
  test::Fw_Server silent(Data(), {"--delay", "600000"});
  ASSERT_TRUE(silent.Started());
  QSignalSpy unanswered(
      Count_Put(box.Ctx(), silent.Base_Url(), Os_Code::Os_XP, Report_Kind::Failure, "QD-2080", "1", drives),
      &Page_Text_Job::finished);
  EXPECT_TRUE(unanswered.wait(10000));
  // Each report that did not get through is logged once.
  const std::string log = test::Read_File(Log_File_Path(box.Ctx(), box.Ctx().Now()));
  EXPECT_NE(log.find("count put error = no reply within " + std::to_string(kReportWaitMs) + " ms\r\n"),
            std::string::npos)
      << log;
  size_t logged = 0;
  for (size_t at = log.find("count put error = "); at != std::string::npos;
       at = log.find("count put error = ", at + 1))
    ++logged;
  EXPECT_EQ(logged, 2u) << log;
}

}  // namespace
}  // namespace quelta
