// fwserver --publish: a release folder laid out by target becomes fwnewau/ of a data folder,
// served as the self-updater reads it; a release with a name the self-updater would refuse
// or misread is not published at all.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QCryptographicHash>
#include <chrono>
#include <filesystem>

#include "common/settings.h"
#include "selfupdate/manifests.h"
#include "selfupdate/targets.h"
#include "tests/support/fwserver_runner.h"
#include "tests/support/sandbox.h"
#include "tests/tools/fwserver/data_folder.h"

namespace quelta::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Every line, the last too, ends with CR LF.
bool Crlf_Lines(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
  return !text.empty() && text.back() == '\n';
}

void Time_Set(const std::string& path, sys_seconds time) {
  fs::last_write_time(path, file_clock::from_sys(time));
}

TEST(Fwserver_Publish, PublishedReleaseIsServedAsTheSelfUpdaterReadsIt) {
  Data_Folder folder;
  const std::string release = folder.Root() + "/release";
  struct File {
    std::string place;  // below the release folder
    std::string contents;
    sys_seconds time;
    std::string entry, date;
  };
  const sys_seconds december = sys_days{2026y / 12 / 1} + 10h + 30min;
  const File files[] = {
      {"APP_DIR/corvell", "agent\n", december, "corvell=APP_DIR", "20261201103000"},
      {"APP_DIR/image/fw.ico", std::string("\0\x01\r\nicon", 8), sys_days{2027y / 1 / 2} + 3h + 4min + 5s,
       "image\\fw.ico=APP_DIR\\image", "20270102030405"},
      {"APP_DIR/pellix.new", Pattern(70000), december, "pellix.new=APP_DIR", "20261201103000"},
      {"Program Files/Quelta/tool.txt", "tool\r\n", december, "Quelta\\tool.txt=Program Files\\Quelta",
       "20261201103000"},
      {"SYS_DIR/x.dll", "dll", december, "x.dll=SYS_DIR", "20261201103000"},
  };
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
  for (const char* name : {kManifestName, kDatesName, "filever.dat"}) {
    auto reply = client.Get(std::string("/fwnewau/") + name);
    ASSERT_TRUE(reply && reply->status == 200) << name;
    box.Write(std::string("install/") + name, reply->body);
    EXPECT_TRUE(Crlf_Lines(reply->body)) << name;
  }
  EXPECT_EQ(Read_File(own + "filever.dat"), "1.2.0\r\n");
  EXPECT_EQ(Read_File(own + kManifestName).front(), ';');

  const std::vector<Manifest_Entry> entries = Manifest_Entries(own);
  ASSERT_EQ(entries.size(), std::size(files));
  const Update_Folders folders = Update_Folders_Get(own);
  int64_t total = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const File& f = files[i];
    SCOPED_TRACE(f.place);
    EXPECT_EQ(entries[i].key + "=" + entries[i].target, f.entry);
    std::string why;
    auto target = File_Target_Of(folders, entries[i].key, entries[i].target, &why);
    ASSERT_TRUE(target) << why;
    // Placed where the release folder had it.
    const size_t root_end = f.place.find('/');
    EXPECT_EQ(target->folder + target->file_name,
              Root_Folder(folders, f.place.substr(0, root_end)).value_or("?") + f.place.substr(root_end + 1));
    auto data = client.Get(("/fwnewau/data/" + target->request_path).c_str());
    ASSERT_TRUE(data && data->status == 200);
    EXPECT_EQ(data->body, f.contents);
    EXPECT_EQ(Manifest_Date(box.Ctx(), own, kDatesName, entries[i].key), f.date);
    EXPECT_EQ(Manifest_Size(own, entries[i].key), static_cast<int64_t>(f.contents.size()));
    EXPECT_EQ(Manifest_Digest(own, entries[i].key),
              QCryptographicHash::hash(QByteArray::fromStdString(f.contents), QCryptographicHash::Sha256)
                  .toHex()
                  .toStdString());
    total += static_cast<int64_t>(f.contents.size());
  }
  // Nothing recorded yet: every file counts.
  EXPECT_TRUE(Setting_Write(box.Ctx(), setting::userinfo_filedate, "20260101000000"));
  const Update_Count counted = Get_Update_Count(box.Ctx(), own);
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
    Data_Folder folder;
    folder.Write("release/APP_DIR/good.txt", "good", true);
    for (const auto& file : c.files) folder.Write("release/" + file, "x", true);
    if (!c.link.empty())
      fs::create_symlink(folder.Root() + "/release/" + c.link_to, folder.Root() + "/release/" + c.link);
    std::vector<std::string> args{"--publish", folder.Root() + "/release", folder.Data()};
    if (!c.version.empty()) args.insert(args.end() - 1, {"--version", c.version});
    EXPECT_EQ(Fwserver_Run(args).code, 2);
    EXPECT_FALSE(fs::exists(folder.Data() + "/fwnewau"));
  }
  EXPECT_EQ(Fwserver_Run({"--version", "1.0", Data_Folder().Data()}).code, 2);  // without --publish
}

}  // namespace
}  // namespace quelta::test
