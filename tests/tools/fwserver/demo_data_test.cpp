// The demo data: the catalogue and manifests agree with the files they describe, the
// packages end as the demo story says, and fwserver serves the demo folder.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>

#include "platform/profile.h"
#include "selfupdate/manifests.h"
#include "selfupdate/targets.h"
#include "tests/support/fwserver_runner.h"
#include "tests/support/sandbox.h"

namespace fs = std::filesystem;

namespace quelta::test {
namespace {

// The demo tree: the server folder holds catalog.ini and the served files, and optical.ini sits
// beside it.
const std::string kDemo = Data_Dir() + "/demo";
const std::string kServer = kDemo + "/server";
const std::string kCatalog = kServer + "/catalog.ini";
// The nine description keys that every catalogue record must carry.
const char* kLanguages[] = {"kor", "eng", "jpn", "ptg", "esn", "deu", "plk", "fra", "ita"};

// An absent value from Profile_Get (nullopt) becomes "", so a missing key shows up as an empty
// string.
std::string Value(const std::string& file, const std::string& section, const std::string& key) {
  return platform::Profile_Get(file, section, key, 4096).value_or("");
}

// toHex gives lowercase hex digits, the form the sha256 key is compared in.
std::string Sha256(const std::string& path) {
  return QCryptographicHash::hash(QByteArray::fromStdString(Read_File(path)), QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

// The package path is built from the record's folder and filename keys under fwdrv.
std::string Package_Path(const std::string& model) {
  return kServer + "/fwdrv/" + Value(kCatalog, model, "folder") + "/" + Value(kCatalog, model, "filename");
}

TEST(Demo_Data, CatalogueRecordsDescribeTheirPackages) {
  auto models = platform::Profile_Sections(kCatalog);
  // Each of the four sections is named after its model, and the next check holds the model key to
  // that name.
  ASSERT_EQ(models.size(), 4u);
  int reboots = 0;
  for (const auto& model : models) {
    SCOPED_TRACE(model);
    EXPECT_EQ(Value(kCatalog, model, "model"), model);
    for (const char* key : {"ver", "verfield", "folder", "filename", "filesize", "date", "time", "reboot"})
      EXPECT_FALSE(Value(kCatalog, model, key).empty()) << key;
    for (const char* lang : kLanguages) {
      std::string text = Value(kCatalog, model, lang);
      EXPECT_FALSE(text.empty()) << lang;
      EXPECT_LE(text.size(), 255u) << lang;  // the agent reads at most 255 bytes
    }
    std::string package = Package_Path(model);
    ASSERT_TRUE(fs::is_regular_file(package)) << package;
    EXPECT_EQ(std::to_string(fs::file_size(package)), Value(kCatalog, model, "filesize"));
    EXPECT_EQ(Sha256(package), Value(kCatalog, model, "sha256"));
    // The owner-execute bit must be set, because the next test runs the packages.
    EXPECT_NE(fs::status(package).permissions() & fs::perms::owner_exec, fs::perms::none);
    reboots += Value(kCatalog, model, "reboot") == "1";
  }
  // Exactly one of the four records asks for a reboot.
  EXPECT_EQ(reboots, 1);
}

TEST(Demo_Data, DrivesAndPackagesTellTheDemoStory) {
  const std::string optical = kDemo + "/optical.ini";
  struct Case {
    std::string drive, model;
    // For an Update drive the catalogue's ver differs from the drive's rev; for Current they are
    // equal; an Oem drive is marked oem=OEM.
    enum { Update, Current, Oem } kind;
    int exit_code;  // of the package for an update
    bool reboot;
  } cases[] = {{"sr0", "QD-2080", Case::Update, 0, true},
               {"sr1", "QD-4120", Case::Update, 7, false},
               {"sr2", "QD-1650", Case::Current, 0, false},
               {"sr3", "QD-7000", Case::Oem, 0, false}};
  EXPECT_EQ(platform::Profile_Sections(optical).size(), 4u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.drive);
    EXPECT_EQ(Value(optical, c.drive, "model"), c.model);
    std::string rev = Value(optical, c.drive, "rev");
    std::string ver = Value(kCatalog, c.model, "ver");
    std::string verfield = Value(kCatalog, c.model, "verfield");
    EXPECT_EQ(Value(optical, c.drive, "oem") == "OEM", c.kind == Case::Oem);
    EXPECT_EQ(Value(optical, c.drive, "disc"), "0");
    EXPECT_EQ(ver == rev, c.kind == Case::Current);
    if (c.kind != Case::Update) continue;
    // verfield is searched as a substring, so a list such as "1.02,1.03" accepts a rev of "1.02";
    // "0" accepts any rev.
    EXPECT_TRUE(verfield == "0" || verfield.find(rev) != std::string::npos) << verfield;
    EXPECT_EQ(Value(kCatalog, c.model, "reboot") == "1", c.reboot);

    // The package runs from a copy in a folder of its own and leaves no file anywhere.
    QTemporaryDir temp;
    // The working directory and the folder holding the copy are kept apart, so each can be checked
    // for stray files.
    std::string work = temp.path().toStdString() + "/work", pkg = temp.path().toStdString() + "/pkg/";
    fs::create_directories(work);
    fs::create_directories(pkg);
    std::string copy = pkg + Value(kCatalog, c.model, "filename");
    fs::copy_file(Package_Path(c.model), copy);
    QProcess run;
    run.setWorkingDirectory(QString::fromStdString(work));
    // The arguments are the copy's own path and then the whole filepar value as a single argument.
    run.start(QString::fromStdString(copy),
              {QString::fromStdString(copy), QString::fromStdString(Value(kCatalog, c.model, "filepar"))});
    ASSERT_TRUE(run.waitForFinished(20000));
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    // The QD-4120 package must exit with 7, the others with 0.
    EXPECT_EQ(run.exitCode(), c.exit_code);
    EXPECT_TRUE(fs::is_empty(work));
    // The package folder must still hold exactly one entry, the copy itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(pkg), fs::directory_iterator()), 1);
  }
}

TEST(Demo_Data, SelfUpdateFilesArePublishedFromTheRelease) {
  QTemporaryDir temp;
  const std::string base = kServer + "/fwnewau", again = temp.path().toStdString() + "/fwnewau";
  // Publishes the release again as version 1.0.1 into temp, for a file-by-file comparison with the
  // checked-in fwnewau folder.
  ASSERT_EQ(
      Fwserver_Run({"--publish", kDemo + "/release", "--version", "1.0.1", temp.path().toStdString()}).code,
      0);
  EXPECT_EQ(Read_File(base + "/filever.dat"), "1.0.1\r\n");
  EXPECT_EQ(Read_File(base + "/update.dat"), Read_File(again + "/update.dat"));

  // A checkout keeps no file times: the dates alone may differ from a new publish.
  const auto entries = Manifest_Entries(base);
  EXPECT_EQ(entries.size(), 4u);
  for (const auto& entry : entries) {
    SCOPED_TRACE(entry.key);
    // File_Target_Of maps a manifest entry to its request path under data.
    auto target = File_Target_Of(Update_Folders{}, entry.key, entry.target);
    ASSERT_TRUE(target);
    EXPECT_EQ(Read_File(base + "/data/" + target->request_path),
              Read_File(again + "/data/" + target->request_path));
    EXPECT_EQ(Manifest_Size(base, entry.key), Manifest_Size(again, entry.key));
    EXPECT_EQ(Manifest_Digest(base, entry.key), Manifest_Digest(again, entry.key));
    // Each entry in the checked-in dates manifest carries the single fixed value shown.
    EXPECT_EQ(Manifest_Date(Program_Context{}, base, kDatesName, entry.key), "20261201000000");
  }
  const auto files =
      std::count_if(fs::recursive_directory_iterator(base + "/data"), fs::recursive_directory_iterator(),
                    [](const fs::directory_entry& e) { return e.is_regular_file(); });
  EXPECT_EQ(files, static_cast<long>(entries.size()));  // nothing left from an earlier release
}

TEST(Demo_Data, FwserverServesTheDemoFolder) {
  QTemporaryDir temp;
  // The database goes into temp; the last check makes sure the demo folder gets none.
  Fw_Server server(kServer, {"--db", temp.path().toStdString() + "/reports.sqlite"});
  ASSERT_TRUE(server.Started());
  httplib::Client client(server.Base_Url());
  for (const char* path : {"/fwdrv/check.dat", "/fwnewau/filever.dat", "/fwnewau/update.dat",
                           "/fwnewau/filedate.ini", "/fwnewau/data/read_eng.txt"}) {
    auto res = client.Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 200) << path;
    EXPECT_NE(res->get_header_value("Content-Length"), "0") << path;
  }
  auto page = client.Get(
      "/corvell/get_model.asp?model1=QD-2080&model2=QD-4120&model3=QD-1650&model4=&model5=&uos=VISTA");
  ASSERT_TRUE(page);
  // Three records (the QD-1650 record is sent too; the agent finds it current) of 20
  // fields: the ten data keys, nine descriptions and sha256.
  EXPECT_EQ(std::count(page->body.begin(), page->body.end(), '\x0F'), 3 * 19);
  // QD-2080, asked first, comes right after <body>; the other records each follow a <br>.
  EXPECT_NE(page->body.find("<br>model=QD-4120\x0F"), std::string::npos);
  EXPECT_NE(page->body.find("<br>model=QD-1650\x0F"), std::string::npos);
  EXPECT_NE(page->body.find("<body>model=QD-2080\x0Fver=1.05"), std::string::npos);
  // The QD-4120 package must be served byte for byte as it is stored.
  auto package = client.Get(("/fwdrv/qd4120/" + Value(kCatalog, "QD-4120", "filename")).c_str());
  ASSERT_TRUE(package);
  EXPECT_EQ(package->body, Read_File(Package_Path("QD-4120")));
  EXPECT_FALSE(fs::exists(kServer + "/reports.sqlite"));
}

}  // namespace
}  // namespace quelta::test
