// fwserver sign-release over a catalogue: every record signed with the release key as the
// agent will read it, the signatures served as relsig fields, and a record that cannot be
// signed or whose package is not what it says refused with nothing written.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QString>
#include <QTextDocument>

#include <filesystem>
#include <map>

#include "common/release_signature.h"
#include "tests/support/eventually.h"
#include "tests/support/fwserver_runner.h"
#include "tests/support/sandbox.h"
#include "tests/tools/fwserver/data_folder.h"
#include "tests/tools/fwserver/fwserver_said.h"

namespace quelta::test {
namespace {

namespace fs = std::filesystem;

// SHA-256 of "pkg" and of "other".
const std::string kPkgSha = "e0ce1a7f3f76d7bfda0ffdae6e0226aa63b3009c4c4a770c321876aecad0a6c1";
const std::string kOtherSha = "d9298a10d1b0735837dc4bd85dac641b0f3cef27a47e5d53a54f2f3f5b2fcffa";

// Records the agent reads otherwise than the file writes them: a key in another case, a
// key given twice (the later one counts), a run of blanks, and a package the data folder
// holds beside one it does not.
const std::string kCatalogue =
    "; test catalogue\n[first]\nmodel=QD-2080\nver=1.00\nver=1.05\nfolder=qd\n"
    "filename=qd.sh\nFileSize=3\nsha256=" +
    kPkgSha +
    "\nfilepar=/s  /v=2\nreboot=1\neng=Fixes  reading\n\n"
    "[second]\nmodel=QD-4120\nos=XP\nver=2.10\nfolder=elsewhere\n"
    "filename=none.sh\nfilesize=999\nSHA256=" +
    kOtherSha + "\n";

// The records of a catalogue page as the agent stores them: the page's visible lines, each
// field by its key in lower case, a later key replacing an earlier one.
std::map<std::string, std::map<std::string, std::string>> Agent_Records(const std::string& page) {
  QTextDocument doc;
  doc.setHtml(QString::fromStdString(page));
  std::map<std::string, std::map<std::string, std::string>> records;
  for (const QString& line : doc.toPlainText().split('\n', Qt::SkipEmptyParts)) {
    std::map<std::string, std::string> fields;
    for (const QString& field : line.split(QChar(0x0F))) {
      const qsizetype eq = field.indexOf('=');
      fields[field.left(eq).trimmed().toLower().toStdString()] = field.mid(eq + 1).trimmed().toStdString();
    }
    records[fields["model"]] = fields;
  }
  return records;
}

Firmware_Record Record_Of(std::map<std::string, std::string> f) {
  return {f["model"],  f["ver"],     f["verfield"], f["folder"], f["filename"], f["filesize"],
          f["sha256"], f["filepar"], f["date"],     f["time"],   f["reboot"]};
}

class Fwserver_Sign_Release : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Fwserver_Run({"keygen", "--release", folder_.Root() + "/release"}).code, 0);
    const auto pub = Public_Key_Parse(Read_File(folder_.Root() + "/release/public.key"));
    ASSERT_TRUE(pub);
    keys_ = {*pub};
    folder_.Write("fwdrv/qd/qd.sh", "pkg");
  }
  Run_Output Sign() { return Fwserver_Said({"sign-release", "--key", Key(), folder_.Data()}); }
  std::string Key() const { return folder_.Root() + "/release/secret.key"; }
  std::string Page(const Fw_Server& server) {
    auto res =
        httplib::Client(server.Base_Url())
            .Get("/corvell/get_model.asp?model1=QD-2080&model2=QD-4120&model3=&model4=&model5=&uos=XP");
    return res && res->status == 200 ? res->body : "<no page>";
  }
  Data_Folder folder_;
  std::vector<Public_Key> keys_;
};

TEST_F(Fwserver_Sign_Release, ServedRecordsCarryTheirReleaseSignatureUntilEditedAfterSigning) {
  folder_.Write("catalog.ini", kCatalogue);
  const Run_Output signed_run = Sign();
  ASSERT_EQ(signed_run.code, 0) << signed_run.out;
  EXPECT_NE(signed_run.out.find("section 1 (QD-2080)"), std::string::npos) << signed_run.out;
  EXPECT_NE(signed_run.out.find("section 2 (QD-4120)"), std::string::npos) << signed_run.out;

  const std::string log = folder_.Root() + "/server.log";
  Fw_Server server(folder_.Data(), {"--db", folder_.Db()}, log);
  ASSERT_TRUE(server.Started());
  auto records = Agent_Records(Page(server));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records["QD-2080"]["ver"], "1.05");
  EXPECT_EQ(records["QD-2080"]["filepar"], "/s  /v=2");
  for (auto& [model, fields] : records) {
    SCOPED_TRACE(model);
    EXPECT_EQ(Record_Verify(keys_, Record_Of(fields), fields[kRecordSignatureKey]), Signature_Check::Valid);
    // The signature covers the record: another version does not verify.
    fields["ver"] = "9.99";
    EXPECT_EQ(Record_Verify(keys_, Record_Of(fields), fields[kRecordSignatureKey]), Signature_Check::Wrong);
  }
  EXPECT_NE(Read_File(log).find("2 with a release signature, 0 without"), std::string::npos);

  // The second record edited after signing, a signature of its own written in: it goes out
  // without one, the first keeps its own.
  std::string edited = kCatalogue;
  edited.replace(edited.find("ver=2.10"), 8, "ver=2.20\nrelsig=" + records["QD-2080"][kRecordSignatureKey]);
  folder_.Write("catalog.ini.new", edited);
  fs::rename(folder_.Data() + "/catalog.ini.new", folder_.Data() + "/catalog.ini");
  ASSERT_TRUE(Eventually([&] { return Page(server).find("ver=2.20") != std::string::npos; }, 10000));
  records = Agent_Records(Page(server));
  EXPECT_EQ(records["QD-4120"].count(kRecordSignatureKey), 0u);
  EXPECT_EQ(Record_Verify(keys_, Record_Of(records["QD-2080"]), records["QD-2080"][kRecordSignatureKey]),
            Signature_Check::Valid);
  EXPECT_NE(Read_File(log).find("1 with a release signature, 1 without"), std::string::npos);
}

TEST_F(Fwserver_Sign_Release, RefusesARecordItCannotSignOrWhosePackageDiffersAndWritesNothing) {
  const std::string good = "[good]\nmodel=QD-1\nfilesize=3\nsha256=" + kPkgSha + "\n";
  struct Case {
    std::string name, record, why;
  } cases[] = {
      {"no filesize", "sha256=" + kPkgSha, "no filesize"},
      {"no sha256", "filesize=3", "no sha256"},
      {"a value longer than the agent reads",
       "filesize=3\nsha256=" + kPkgSha + "\nfilepar=" + std::string(256, 'p'), "filepar is longer than 255"},
      {"a control character",
       "filesize=3\nsha256=" + kPkgSha +
           "\nver=1.0\x01"
           "5",
       "ver holds a control"},
      {"a package of another size", "folder=qd\nfilename=qd.sh\nfilesize=4\nsha256=" + kPkgSha,
       "package fwdrv/qd/qd.sh is 3 bytes"},
      {"a package with another digest", "folder=qd\nfilename=qd.sh\nfilesize=3\nsha256=" + kOtherSha,
       "package fwdrv/qd/qd.sh has another SHA-256"},
  };
  folder_.Write("catalog.sig", "; signed before\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folder_.Write("catalog.ini", good + "[bad]\nmodel=QD-2\n" + c.record + "\n");
    const Run_Output run = Sign();
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.out.find("section 2 (QD-2): " + c.why), std::string::npos) << run.out;
    EXPECT_EQ(Read_File(folder_.Data() + "/catalog.sig"), "; signed before\n");
  }

  // The key is checked as the server checks its own; a folder with nothing to sign is refused.
  folder_.Write("catalog.ini", good);
  fs::permissions(Key(), fs::perms::group_read, fs::perm_options::add);
  EXPECT_EQ(Sign().code, 2);
  fs::permissions(Key(), fs::perms::group_read, fs::perm_options::remove);
  EXPECT_EQ(Fwserver_Said({"sign-release", folder_.Data()}).code, 2);
  EXPECT_EQ(Fwserver_Said({"sign-release", "--key", Key(), folder_.Root() + "/release"}).code, 2);
  EXPECT_EQ(Read_File(folder_.Data() + "/catalog.sig"), "; signed before\n");
  EXPECT_EQ(Sign().code, 0);
}

}  // namespace
}  // namespace quelta::test
