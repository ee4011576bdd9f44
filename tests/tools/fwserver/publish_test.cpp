// fwserver --publish: a release folder laid out by target becomes fwnewau/ of a data folder,
// served as the self-updater reads it; a release with a name the self-updater would refuse
// or misread is not published at all. fwserver sign-release signs a published release as the
// self-updater reads it, and refuses one whose markers or files do not agree.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QCryptographicHash>
#include <chrono>
#include <filesystem>

#include "common/release_signature.h"
#include "common/settings.h"
#include "selfupdate/manifests.h"
#include "selfupdate/targets.h"
#include "tests/support/fwserver_runner.h"
#include "tests/support/sandbox.h"
#include "tests/tools/fwserver/data_folder.h"
#include "tests/tools/fwserver/fwserver_said.h"

namespace quelta::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Every line, the last too, ends with CR LF.
bool Crlf_Lines(const std::string& text) {
  // A '\n' at the start or after anything but '\r' fails.
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
  // Empty text fails, and so does text whose last line has no line end.
  return !text.empty() && text.back() == '\n';
}

void Time_Set(const std::string& path, sys_seconds time) {
  // file_clock::from_sys converts the system time to the clock that last_write_time uses.
  fs::last_write_time(path, file_clock::from_sys(time));
}

TEST(Fwserver_Publish, PublishedReleaseIsServedAsTheSelfUpdaterReadsIt) {
  Data_Folder folder;
  const std::string release = folder.Root() + "/release";
  struct File {
    std::string place;  // below the release folder
    std::string contents;
    sys_seconds time;
    // entry is the manifest line key=target, with backslashes as separators; date is the file's
    // time as fourteen digits, year to second, so 3h 4min 5s ends it in "030405".
    std::string entry, date;
  };
  const sys_seconds december = sys_days{2026y / 12 / 1} + 10h + 30min;
  // The manifest lists files in this order: entries are matched to files by index below. The
  // icon's length 8 keeps its NUL and CR LF; the "Program Files" root has a space in its name.
  const File files[] = {
      {"APP_DIR/corvell", "agent\n", december, "corvell=APP_DIR", "20261201103000"},
      {"APP_DIR/image/fw.ico", std::string("\0\x01\r\nicon", 8), sys_days{2027y / 1 / 2} + 3h + 4min + 5s,
       "image\\fw.ico=APP_DIR\\image", "20270102030405"},
      {"APP_DIR/pellix.new", Pattern(70000), december, "pellix.new=APP_DIR", "20261201103000"},
      {"Program Files/Quelta/tool.txt", "tool\r\n", december, "Quelta\\tool.txt=Program Files\\Quelta",
       "20261201103000"},
      {"SYS_DIR/x.dll", "dll", december, "x.dll=SYS_DIR", "20261201103000"},
  };
  // Each time is set after its file is written, so the write does not move it.
  for (const auto& f : files) Time_Set(folder.Write("release/" + f.place, f.contents, true), f.time);

  const Run_Output run = Fwserver_Run({"--publish", release, "--version", "1.2.0", folder.Data()});
  ASSERT_EQ(run.code, 0) << run.out;
  Fw_Server server(folder.Data(), {"--db", folder.Db()});
  ASSERT_TRUE(server.Started());
  httplib::Client client(server.Base_Url());

  // The self-updater's own folder gets the manifests as fetched.
  Sandbox box;
  box.Ctx().System_Folders_Get();
  const std::string own = box.Install();
  // The three manifests are saved where the self-updater keeps its own, and each must use CR LF
  // line ends.
  for (const char* name : {kManifestName, kDatesName, "filever.dat"}) {
    auto reply = client.Get(std::string("/fwnewau/") + name);
    ASSERT_TRUE(reply && reply->status == 200) << name;
    box.Write(std::string("install/") + name, reply->body);
    EXPECT_TRUE(Crlf_Lines(reply->body)) << name;
  }
  EXPECT_EQ(Read_File(own + "filever.dat"), "1.2.0\r\n");
  // The release markers, unsigned: the release key signs them elsewhere.
  const std::string list = Read_File(own + kManifestName);
  EXPECT_EQ(list.front(), ';');
  // The second line is ";release=1.2.0" plus CR LF, 16 characters.
  EXPECT_EQ(list.substr(list.find('\n') + 1, 16), ";release=1.2.0\r\n");
  const Release_Markers markers = Manifest_Release_Markers(own);
  EXPECT_EQ(markers.listed, "1.2.0");
  EXPECT_EQ(markers.dated, "1.2.0");
  EXPECT_EQ(markers.signature, "");

  const std::vector<Manifest_Entry> entries = Manifest_Entries(own);
  // One entry per release file, in the order of files.
  ASSERT_EQ(entries.size(), std::size(files));
  const Update_Folders folders = Update_Folders_Get(own);
  int64_t total = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const File& f = files[i];
    SCOPED_TRACE(f.place);
    EXPECT_EQ(entries[i].key + "=" + entries[i].target, f.entry);
    std::string why;
    // why receives the reason when the entry cannot be placed.
    auto target = File_Target_Of(folders, entries[i].key, entries[i].target, &why);
    ASSERT_TRUE(target) << why;
    // Placed where the release folder had it.
    const size_t root_end = f.place.find('/');
    EXPECT_EQ(target->folder + target->file_name,
              Root_Folder(folders, f.place.substr(0, root_end)).value_or("?") + f.place.substr(root_end + 1));
    // The data file is fetched by its request path and must match the release bytes exactly.
    auto data = client.Get(("/fwnewau/data/" + target->request_path).c_str());
    ASSERT_TRUE(data && data->status == 200);
    EXPECT_EQ(data->body, f.contents);
    // Date, size and SHA-256 digest as the self-updater reads them from the manifests.
    EXPECT_EQ(Manifest_Date(box.Ctx(), own, kDatesName, entries[i].key), f.date);
    EXPECT_EQ(Manifest_Size(own, entries[i].key), static_cast<int64_t>(f.contents.size()));
    EXPECT_EQ(Manifest_Digest(own, entries[i].key),
              QCryptographicHash::hash(QByteArray::fromStdString(f.contents), QCryptographicHash::Sha256)
                  .toHex()
                  .toStdString());
    // Total of the release sizes, compared with Get_Update_Count below.
    total += static_cast<int64_t>(f.contents.size());
  }
  // Nothing recorded yet: every file counts.
  EXPECT_TRUE(Setting_Write(box.Ctx(), setting::userinfo_filedate, "20260101000000"));
  const Update_Count counted = Get_Update_Count(box.Ctx(), own);
  // Five files, all counted, with their summed size.
  EXPECT_EQ(counted.count, static_cast<int>(std::size(files)));
  EXPECT_EQ(counted.total_size, total);
}

TEST(Fwserver_Publish, ReleaseWithANameTheSelfUpdaterWouldMisreadIsNotPublished) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // below the release folder, beside APP_DIR/good.txt
    std::string link, link_to;       // a symbolic link placed there, and what it names
    std::string version;
  };
  const Case cases[] = {
      {"link to a file", {}, "APP_DIR/link.txt", "APP_DIR/good.txt", ""},
      {"link to a folder", {}, "SYS_DIR", "APP_DIR", ""},
      {"file outside a root folder", {"readme.txt"}, "", "", ""},
      {"equals sign", {"APP_DIR/a=b.txt"}, "", "", ""},
      {"comma", {"APP_DIR/a,b.txt"}, "", "", ""},
      {"double quote", {"APP_DIR/a\"b.txt"}, "", "", ""},
      {"backslash in a name", {"APP_DIR/doc\\a.txt"}, "", "", ""},
      {"control character", {"APP_DIR/a\x01.txt"}, "", "", ""},
      {"blank at the end", {"APP_DIR/a.txt "}, "", "", ""},
      {"remark mark first", {"APP_DIR/;a.txt"}, "", "", ""},
      {"drive letter root", {"C:/a.txt"}, "", "", ""},
      {"sub-folder 0", {"APP_DIR/0/a.txt"}, "", "", ""},
      {"same server path in another case", {"SYS_DIR/Good.txt"}, "", "", ""},
      {"version with a line break", {}, "", "", "1.0\n2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder per case, so nothing from an earlier case carries over.
    Data_Folder folder;
    folder.Write("release/APP_DIR/good.txt", "good", true);
    for (const auto& file : c.files) folder.Write("release/" + file, "x", true);
    if (!c.link.empty())
      fs::create_symlink(folder.Root() + "/release/" + c.link_to, folder.Root() + "/release/" + c.link);
    std::vector<std::string> args{"--publish", folder.Root() + "/release", folder.Data()};
    // --version goes in before the data folder, which stays last: {"--publish", release,
    // "--version", "1.0\n2", data}.
    if (!c.version.empty()) args.insert(args.end() - 1, {"--version", c.version});
    // Exit code 2 for each refused release.
    EXPECT_EQ(Fwserver_Run(args).code, 2);
    // Not even an empty fwnewau folder may be left.
    EXPECT_FALSE(fs::exists(folder.Data() + "/fwnewau"));
  }
  // --version without --publish is refused the same way.
  EXPECT_EQ(Fwserver_Run({"--version", "1.0", Data_Folder().Data()}).code, 2);  // without --publish
}

// A data folder with a small release published into it, and a release key to sign it with.
class Fwserver_Release_Signing : public ::testing::Test {
 protected:
  void SetUp() override {
    // keygen writes public.key and secret.key under key/; the parsed public key is what
    // Release_Verify checks against.
    ASSERT_EQ(Fwserver_Run({"keygen", "--release", folder_.Root() + "/key"}).code, 0);
    const auto pub = Public_Key_Parse(Read_File(folder_.Root() + "/key/public.key"));
    ASSERT_TRUE(pub);
    keys_ = {*pub};
    folder_.Write("release/APP_DIR/corvell", "agent\n", true);
    folder_.Write("release/APP_DIR/image/fw.ico", "icon", true);
    folder_.Write("release/SYS_DIR/x.dll", Pattern(3000), true);
  }
  // An empty version list publishes without --version; the data folder always comes last.
  void Publish(const std::vector<std::string>& version) {
    std::vector<std::string> args{"--publish", folder_.Root() + "/release"};
    args.insert(args.end(), version.begin(), version.end());
    args.push_back(folder_.Data());
    ASSERT_EQ(Fwserver_Run(args).code, 0);
  }
  Run_Output Sign() {
    return Fwserver_Said({"sign-release", "--key", folder_.Root() + "/key/secret.key", folder_.Data()});
  }
  std::string Base() const { return folder_.Data() + "/fwnewau/"; }
  Data_Folder folder_;
  std::vector<Public_Key> keys_;
};

TEST_F(Fwserver_Release_Signing, SignsThePublishedReleaseAsTheSelfUpdaterReadsIt) {
  Publish({"--version", "2.0"});
  // The dates manifest as published, before signing.
  const std::string dates = Read_File(Base() + kDatesName);
  const Run_Output run = Sign();
  ASSERT_EQ(run.code, 0) << run.out;
  // Three files, those written in SetUp.
  EXPECT_NE(run.out.find("release 2.0 (3 files)"), std::string::npos) << run.out;

  // The signature joins the release section; every other byte stays as it was.
  const Release_Markers markers = Manifest_Release_Markers(Base());
  ASSERT_FALSE(markers.signature.empty());
  // Signing appends one "signature=" line with CR LF to the dates manifest and changes nothing
  // else.
  EXPECT_EQ(Read_File(Base() + kDatesName), dates + "signature=" + markers.signature + "\r\n");
  const auto release = Manifest_Release(Base());
  ASSERT_TRUE(release);
  EXPECT_EQ(release->files.size(), 3u);
  EXPECT_EQ(Release_Verify(keys_, *release, markers.signature), Signature_Check::Valid);

  // Signed again, the old signature is replaced, not joined by another.
  ASSERT_EQ(Sign().code, 0);
  // The expected text still holds the first signature, so signing the same release again must
  // write the same line in its place.
  EXPECT_EQ(Read_File(Base() + kDatesName), dates + "signature=" + markers.signature + "\r\n");
  EXPECT_FALSE(std::filesystem::exists(folder_.Data() + "/catalog.sig"));  // no catalogue here
}

TEST_F(Fwserver_Release_Signing, RefusesMarkersOfTwoReleasesAndFilesThatDifferWritingNothing) {
  struct Case {
    std::string name;
    std::vector<std::string> version;  // published with
    std::string file, contents;        // then written below fwnewau/ ("" contents: removed)
    std::string why;
  } cases[] = {
      {"filever.dat of another release",
       {"--version", "2.0"},
       "filever.dat",
       "2.1\r\n",
       "two releases mixed"},
      {"update.dat of another release",
       {"--version", "2.0"},
       "update.dat",
       "; files\r\n;release=2.1\r\ncorvell=APP_DIR\r\nimage\\fw.ico=APP_DIR\\image\r\nx.dll=SYS_DIR\r\n",
       "two releases mixed"},
      {"a data file with other bytes", {"--version", "2.0"}, "data/image/fw.ico", "ICON", "another SHA-256"},
      {"a data file of another size",
       {"--version", "2.0"},
       "data/corvell",
       "agent 2\n",
       "8 bytes, filedate.ini says 6"},
      {"a data file missing", {"--version", "2.0"}, "data/x.dll", "", "is missing"},
      {"no release markers", {}, "", "", "no release named"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // fwnewau is removed and published again for each case.
    std::filesystem::remove_all(Base());
    Publish(c.version);
    // A file with empty contents in the case is removed rather than rewritten.
    if (!c.file.empty() && c.contents.empty()) std::filesystem::remove(Base() + c.file);
    if (!c.contents.empty()) folder_.Write("fwnewau/" + c.file, c.contents);
    // Read after tampering and before signing, so an equal read afterwards shows the refused run
    // wrote nothing.
    const std::string dates = Read_File(Base() + kDatesName);
    const Run_Output run = Sign();
    EXPECT_EQ(run.code, 2);
    // The refusal names its reason in the output.
    EXPECT_NE(run.out.find(c.why), std::string::npos) << run.out;
    EXPECT_EQ(Read_File(Base() + kDatesName), dates);
  }
}

}  // namespace
}  // namespace quelta::test
