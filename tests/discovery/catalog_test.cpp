/*
 * Tests the catalog that Catalog_Build makes from the server reply in install/norrid.dat. Each
 * record, opened by a model field, becomes an INI section named by that model. Records or values
 * that would reach outside their folder are dropped and logged. The fixture's Build swaps readable
 * "|" separators for kFieldSeparator and reads the result back through the profile reader. Later
 * tests derive the package folder and file from catalog values, then judge a package by size and
 * SHA-256, both directly and through Package_Check_Job, whose answer arrives by signal.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QTimer>
#include <filesystem>
#include <optional>

#include "common/activity_log.h"
#include "common/settings.h"
#include "platform/clock.h"
#include "discovery/catalog.h"
#include "discovery/package_path.h"
#include "platform/profile.h"
#include "tests/support/eventually.h"
#include "tests/support/sandbox.h"

namespace quelta {
namespace {

namespace fs = std::filesystem;

// The check as the download makes it: on a worker thread, its answer by signal.
Package_Check Checked_By_Job(const Program_Context& ctx, const std::string& section) {
  // got is filled only by the finished signal; if nothing comes within 20 s the test fails and
  // Absent is returned.
  Package_Check_Job job(ctx, section);
  std::optional<Package_Check> got;
  QObject::connect(&job, &Package_Check_Job::finished, [&got](Package_Check check) { got = check; });
  job.Start();
  EXPECT_FALSE(got.has_value());  // never from inside Start
  EXPECT_TRUE(test::Eventually([&got] { return got.has_value(); }, 20000));
  return got.value_or(Package_Check::Absent);
}

class CatalogTest : public ::testing::Test {
 protected:
  // Builds norrid.ini from a reply whose fields are separated by "|".
  void Build(std::string reply) {
    // The builder splits fields on kFieldSeparator, so each readable '|' is swapped before the
    // reply is written.
    for (char& c : reply)
      if (c == '|') c = kFieldSeparator;
    box.Write("install/norrid.dat", reply);
    Catalog_Build(box.Ctx());
  }
  std::string Ini() const { return box.Install() + kCatalogFileName; }
  std::vector<std::string> Sections() const { return platform::Profile_Sections(Ini()); }
  // The value, or "<none>" when the key is missing.
  std::string Value(const std::string& section, const std::string& key) const {
    return platform::Profile_Get(Ini(), section, key, 255).value_or("<none>");
  }
  test::Sandbox box;
};

TEST_F(CatalogTest, RecordsBecomeSections) {
  struct Expect {
    const char* section;
    const char* key;
    const char* value;
  };
  struct Case {
    const char* reply;
    std::vector<std::string> sections;
    std::vector<Expect> values;
  };
  // Names match in any case and only the first '=' splits a field. A field without '=' becomes an
  // empty key, and empty fields vanish. A line without a model continues the record before it,
  // while text before the first record is lost. A model holding '=' names nothing. Records of one
  // model merge, with later values winning. Blanks are trimmed.
  const Case cases[] = {
      {"Model=M1|ver=1.05|verfield=1.03,1.04\r\n",
       {"M1"},
       {{"M1", "model", "M1"}, {"m1", "VER", "1.05"}, {"M1", "verfield", "1.03,1.04"}}},
      {"model=M1|filepar=/s /v=2\r\n", {"M1"}, {{"M1", "filepar", "/s /v=2"}}},
      {"model=M1|ver=1|model=M2|ver=2\r\n",
       {"M1"},  // the first model names the whole line
       {{"M1", "model", "M2"}, {"M1", "ver", "2"}}},
      {"model=M1|stray|ver=1||\r\n", {"M1"}, {{"M1", "stray", ""}, {"M1", "ver", "1"}}},
      {"no record yet|a=1\r\nmodel=M1\r\nkor=line two\nmodel=M2|x=1\r\n",
       {"M1", "M2"},
       {{"M1", "kor", "line two"}, {"M1", "a", "<none>"}, {"M2", "x", "1"}}},
      {"model=a=b|model=M3|xmodel=c=d\r\noldmodel=M4|k=v\r\n",
       {"M3", "M4"},
       {{"M3", "model", "M3"}, {"M3", "xmodel", "c=d"}, {"M4", "oldmodel", "M4"}}},
      {"model=M1|ver=1|date=D\r\nMODEL=m1|ver=2\r\n", {"M1"}, {{"M1", "ver", "2"}, {"M1", "date", "D"}}},
      {"model= M1 | ver = 1 \r\n", {"M1"}, {{"M1", "ver", "1"}}},
  };
  for (const auto& c : cases) {
    Build(c.reply);
    EXPECT_EQ(Sections(), c.sections) << c.reply;
    for (const auto& v : c.values) EXPECT_EQ(Value(v.section, v.key), v.value) << c.reply;
  }
}

TEST_F(CatalogTest, RepliesWithoutRecordsLeaveNoCatalog) {
  // Each reply lacks a usable model field; the last one's model is empty.
  const std::string replies[] = {"\r\n", "404 Not Found\r\n", "<html><body>x</body></html>\r\n",
                                 std::string("\0\x01\xff|", 4), "model=\r\nver=1\r\n"};
  for (const auto& reply : replies) {
    // An older catalog is put in place first, so the check shows that a reply without records
    // removes it.
    box.Write("install/norrid.ini", "[old]\nver=1\n");
    Build(reply);
    EXPECT_FALSE(fs::exists(Ini())) << reply;
  }
}

TEST_F(CatalogTest, HostileRecordsAreDropped) {
  // A model holding ']', '/' or '..', or named update, is dropped with its record, as is a record
  // whose filename, folder or date leaves its folder. A continuation line goes with its dropped
  // record, but a hostile continuation of a kept record loses only that line. Keys opening with
  // '[' or ';', or blank, are dropped alone, and a NUL in a value becomes a space.
  Build(
      "model=A]B|ver=1\r\n"
      "model=../x|ver=1\r\nver=continued\r\n"
      "model=a/b|ver=1\r\n"
      "model=..|ver=1\r\n"
      "model=update|update=M9|up_seq=1\r\n"
      "model=F1|filename=../../evil|ver=1\r\n"
      "model=F2|folder=drv/../../x\r\n"
      "model=F3|date=2024/01\r\n"
      "model=F4|filename=a\\b\r\n"
      "model=OK|folder=drv/ok|filename=ok.bin|date=D|time=T\r\nfilename=..\r\n"
      "model=KEYS|[evil]=1|;c=2| =3|k=v\r\n" +
      std::string("model=NUL|v=a\0b\r\n", 17));
  EXPECT_EQ(Sections(), (std::vector<std::string>{"OK", "KEYS", "NUL"}));
  EXPECT_EQ(Value("OK", "filename"), "ok.bin");  // the hostile continuation line is dropped
  EXPECT_EQ(Value("KEYS", "k"), "v");
  EXPECT_EQ(platform::File_Read_All(Ini()).find("evil"), std::string::npos);
  EXPECT_EQ(Value("NUL", "v"), "a b");
}

TEST_F(CatalogTest, EachDroppedRecordIsLoggedOnce) {
  Log_Folder_Make(box.Ctx());
  // A]B is dropped twice but logged once, and the 500-character name is logged cut to
  // kDroppedNameLimit. The log folder is made first so the lines have somewhere to go.
  Build(
      "model=A]B|ver=1\r\nmodel=A]B|ver=2\r\nmodel=OK|ver=1\r\nmodel=F1|filename=../../evil\r\n"
      "model=" +
      std::string(500, 'L') + "]\r\n");
  EXPECT_EQ(Sections(), std::vector<std::string>{"OK"});
  EXPECT_EQ(platform::File_Read_All(Log_File_Path(box.Ctx(), box.Ctx().Now())),
            "catalog record dropped = A]B\r\ncatalog record dropped = F1\r\ncatalog record dropped = " +
                std::string(kDroppedNameLimit, 'L') + "\r\n");
}

TEST_F(CatalogTest, CatalogValuesThatLeaveTheirFolderAreRefused) {
  struct Case {
    const char* key;
    const char* value;
    bool safe;
  };
  // model and filename refuse '..' even with blanks around it, and refuse '/' and '\'. date and
  // time refuse slashes but may be '..'. folder must be relative with no '..' or empty part,
  // though an empty folder passes. Other keys such as kor are not checked.
  const Case cases[] = {
      {"model", "QD-2080", true},   {"MODEL", "..", false},      {"model", "a/b", false},
      {"filename", "fw.bin", true}, {"filename", " .. ", false}, {"filename", "a\\b", false},
      {"date", "2024-01", true},    {"date", "..", true},        {"time", "1/2", false},
      {"folder", "drv/m1", true},   {"folder", "/etc", false},   {"folder", "drv/../x", false},
      {"folder", "drv//x", false},  {"folder", "", true},        {"kor", "../../x", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Catalog_Value_Safe(c.key, c.value), c.safe) << c.key << "=" << c.value;
}

TEST_F(CatalogTest, PackagePathStaysInsideUpdate) {
  EXPECT_TRUE(Catalog_Write(box.Ctx(), "M1", "date", "D"));
  EXPECT_TRUE(Catalog_Write(box.Ctx(), "M1", "time", "T"));
  EXPECT_TRUE(Catalog_Write(box.Ctx(), "M1", "filename", "m1.exe"));
  // The folder is the section, a dash, then date and time run together: M1, D and T give
  // update/M1-DT/.
  EXPECT_EQ(Package_Folder(box.Ctx(), "M1"), box.Install() + "update/M1-DT/");
  EXPECT_EQ(Package_File(box.Ctx(), "M1"), box.Install() + "update/M1-DT/m1.exe");

  // Written directly, as nothing from the server gets in this way.
  EXPECT_TRUE(Catalog_Write(box.Ctx(), "BADDATE", "date", "../.."));
  EXPECT_TRUE(Catalog_Write(box.Ctx(), "BADFILE", "filename", ".."));
  EXPECT_TRUE(Catalog_Write(box.Ctx(), "NOFILE", "date", "D"));
  for (const char* section : {"BADDATE", "BADFILE", "NOFILE", "..", "a/b", ""})
    EXPECT_FALSE(Package_File(box.Ctx(), section).has_value()) << section;
  EXPECT_FALSE(Package_Folder(box.Ctx(), "BADDATE").has_value());
}

TEST_F(CatalogTest, PackageCompleteChecksSizeAndDigest) {
  const std::string body(900, 'x');
  const std::string sha =
      QCryptographicHash::hash(QByteArray::fromStdString(body), QCryptographicHash::Sha256)
          .toHex()
          .toStdString();
  // No date or time is written, so the package lives in update/M1-/.
  EXPECT_TRUE(Catalog_Write(box.Ctx(), "M1", "filename", "m1.bin"));
  struct Case {
    const char* name;
    std::string file;
    std::string filesize;
    std::string sha256;
    bool complete;
  };
  // The size must be all digits and equal the file's byte count. An empty sha256 skips the digest,
  // and hex digits match in either case. The last case keeps 900 bytes, so only its digest can
  // fail it.
  const Case cases[] = {
      {"right size", body, "900", "", true},
      {"one byte short", body.substr(1), "900", "", false},
      {"size not a number", body, "9x0", "", false},
      {"digest matches", body, "900", sha, true},
      {"digest in capitals", body, "900", QString::fromStdString(sha).toUpper().toStdString(), true},
      {"digest differs", std::string(899, 'x') + "y", "900", sha, false},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(Catalog_Write(box.Ctx(), "M1", "filesize", c.filesize));
    EXPECT_TRUE(Catalog_Write(box.Ctx(), "M1", "sha256", c.sha256));
    box.Write("install/update/M1-/m1.bin", c.file);
    EXPECT_EQ(Package_Complete(box.Ctx(), "M1"), c.complete) << c.name;
    EXPECT_EQ(Checked_By_Job(box.Ctx(), "M1"), Package_State(box.Ctx(), "M1")) << c.name;
  }
  fs::remove(box.Install() + "update/M1-/m1.bin");
  EXPECT_FALSE(Package_Complete(box.Ctx(), "M1"));
  EXPECT_EQ(Checked_By_Job(box.Ctx(), "M1"), Package_Check::Absent);
}

TEST_F(CatalogTest, ALargePackageIsCheckedWhileEventsRun) {
  const std::string body(48 << 20, 'q');
  const std::string sha =
      QCryptographicHash::hash(QByteArray::fromStdString(body), QCryptographicHash::Sha256)
          .toHex()
          .toStdString();
  EXPECT_TRUE(Catalog_Write(box.Ctx(), "M1", "filename", "m1.bin"));
  EXPECT_TRUE(Catalog_Write(box.Ctx(), "M1", "filesize", std::to_string(body.size())));
  EXPECT_TRUE(Catalog_Write(box.Ctx(), "M1", "sha256", sha));
  box.Write("install/update/M1-/m1.bin", body);

  Package_Check_Job job(box.Ctx(), "M1");
  std::vector<std::string> order;
  QObject::connect(&job, &Package_Check_Job::finished, [&order](Package_Check check) {
    order.push_back(check == Package_Check::Complete ? "complete" : "other");
  });
  job.Start();
  // Queued after Start; tick landing before complete shows the answer came only after the event
  // loop had run.
  QTimer::singleShot(0, [&order] { order.push_back("tick"); });
  ASSERT_TRUE(test::Eventually([&order] { return order.size() == 2; }, 20000));
  EXPECT_EQ(order, (std::vector<std::string>{"tick", "complete"}));

  // A job dropped while it reads stops its reader and is gone.
  auto* dropped = new Package_Check_Job(box.Ctx(), "M1");
  bool answered = false;
  QObject::connect(dropped, &Package_Check_Job::finished, [&answered] { answered = true; });
  // The wait condition never holds, so Eventually spends the full 100 ms, time in which a stray
  // finished would set answered.
  dropped->Start();
  delete dropped;
  test::Eventually([] { return false; }, 100);
  EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace quelta
