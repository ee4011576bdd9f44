// Static files: whole bodies, byte ranges, missing files, paths that try to leave the data
// folder, large files.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/fwserver_runner.h"
#include "tests/tools/fwserver/data_folder.h"
#include "tests/tools/fwserver/raw_http.h"

namespace quelta::test {
namespace {

// The range cases below take this package as 3000 bytes long: their Content-Range totals are
// "/3000" and their offsets run up to 2999.
const std::string kPackage = Pattern(3000);

// Each test gets a fresh data folder and a fresh server, so links and files one test adds never
// reach another.
class Fwserver_Files : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Write("fwdrv/check.dat", "OK\r\n");
    folder_.Write("fwdrv/qd2080/qd2080_105.sh", kPackage);
    folder_.Write("fwdrv/empty.bin", "");
    folder_.Write("fwnewau/filever.dat", "1.0.1\r\n");
    folder_.Write("fwnewau/data/doc/changes.txt", "changes\r\n");
    folder_.Write("catalog.ini", "[a]\nmodel=QD-2080\n");
    // The server starts only after the files are written. Its report store is placed with "--db"
    // at folder_.Db().
    server_ = std::make_unique<Fw_Server>(folder_.Data(), std::vector<std::string>{"--db", folder_.Db()});
    ASSERT_TRUE(server_->Started());
  }
  // Members are destroyed in reverse order, so server_ is stopped before folder_ is torn down.
  Data_Folder folder_;
  std::unique_ptr<Fw_Server> server_;
};

TEST_F(Fwserver_Files, ServesWholeFilesWithLength) {
  httplib::Client client(server_->Base_Url());
  struct Case {
    std::string path, body;
  } cases[] = {{"/fwdrv/check.dat", "OK\r\n"},
               {"/fwdrv/qd2080/qd2080_105.sh", kPackage},
               {"/fwdrv/empty.bin", ""},
               {"/fwnewau/filever.dat", "1.0.1\r\n"},
               {"/fwnewau/data/doc/changes.txt", "changes\r\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto res = client.Get(c.path.c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // The empty file must still carry a length, "0", and not be sent without one.
    EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(c.body.size()));
    EXPECT_EQ(res->body, c.body);
  }
}

// Raw_Get sends each Range header byte for byte, including the form with no space after the colon
// that the first two cases use.
TEST_F(Fwserver_Files, AnswersOneByteRange) {
  const std::string size = "/3000";
  struct Case {
    std::string header;  // exactly as sent
    int status;
    std::string content_range;
    // The expected body is kPackage.substr(first, count). For example, "999-" on 3000 bytes gives
    // first 999 and count 3000 - 999 = 2001. The suffix "-10" and the clipped "2990-5000" both
    // give the last 10 bytes, 2990..2999. A start at or past 3000 gives 416.
    size_t first, count;
  } cases[] = {
      {"Range:bytes=999-\r\n", 206, "bytes 999-2999" + size, 999, 2001},  // the agent's resume
      {"Range:bytes=2999-\r\n", 206, "bytes 2999-2999" + size, 2999, 1},  // resume of a whole file
      {"Range: bytes=0-99\r\n", 206, "bytes 0-99" + size, 0, 100},
      {"Range: bytes=2990-5000\r\n", 206, "bytes 2990-2999" + size, 2990, 10},
      {"Range: bytes=-10\r\n", 206, "bytes 2990-2999" + size, 2990, 10},
      {"Range: bytes=0-1,5-6\r\n", 200, "", 0, 3000},  // several ranges: the whole file
      {"Range:bytes=3000-\r\n", 416, "bytes */3000", 0, 0},
      {"Range: bytes=5000-6000\r\n", 416, "bytes */3000", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    Raw_Reply reply = Raw_Get(server_->Port(), "/fwdrv/qd2080/qd2080_105.sh", c.header);
    ASSERT_TRUE(reply.received);
    EXPECT_EQ(reply.status, c.status);
    // The several-ranges case expects an empty Content-Range, because it is answered with the
    // whole file and status 200.
    EXPECT_EQ(reply.Header("content-range"), c.content_range);
    if (c.status == 416) continue;
    EXPECT_EQ(reply.Header("content-length"), std::to_string(c.count));
    EXPECT_EQ(reply.body, kPackage.substr(c.first, c.count));
  }
}

TEST_F(Fwserver_Files, MissingAndUnservedPathsGive404) {
  // Gives qd2080 a nested directory as well, so the directory requests below are made on folders
  // that have content.
  folder_.Write("fwdrv/qd2080/sub/x.bin", "x");
  for (std::string path : {"/fwdrv/nope.bin", "/fwdrv/qd2080", "/fwdrv/qd2080/", "/fwnewau/data/",
                           "/catalog.ini", "/reports.sqlite", "/", "/other/check.dat"}) {
    SCOPED_TRACE(path);
    Raw_Reply reply = Raw_Get(server_->Port(), path);
    ASSERT_TRUE(reply.received);
    EXPECT_EQ(reply.status, 404);
  }
}

TEST_F(Fwserver_Files, NeverServesAnythingOutsideTheDataFolder) {
  const std::string secret = "SECRET-OUTSIDE";
  // With outside set, the file is written beside the data folder, and the call returns its path;
  // "up" below reaches it as up/secret.txt.
  std::string outside = folder_.Write("secret.txt", secret, /*outside=*/true);
  std::filesystem::create_directory_symlink(folder_.Root(), folder_.Data() + "/fwdrv/up");
  std::filesystem::create_symlink(outside, folder_.Data() + "/fwdrv/secret_link.txt");
  // A link that stays inside the data folder is fine.
  std::filesystem::create_symlink(folder_.Data() + "/fwdrv/check.dat", folder_.Data() + "/fwdrv/alias.dat");
  // This control shows that links are followed at all, so the 404s below come from the bound and
  // not from links being refused.
  EXPECT_EQ(Raw_Get(server_->Port(), "/fwdrv/alias.dat").status, 200);

  // Traversal with plain and percent-encoded dots and slashes, a backslash, an absolute path, a
  // link to the root, a link to the outside file, and a NUL byte before "..".
  for (const std::string& path : std::vector<std::string>{
           "/fwdrv/../../secret.txt", "/fwdrv/%2e%2e/%2e%2e/secret.txt",
           "/fwdrv/%2E%2E%2F%2E%2E%2Fsecret.txt", "/fwdrv/..%2f..%2fsecret.txt",
           "/fwnewau/data/%2e%2e/%2e%2e/%2e%2e/secret.txt", "/fwdrv/" + outside,
           "/fwdrv/%2F" + outside.substr(1), "/fwdrv/..%5c..%5csecret.txt", "/fwdrv/up/secret.txt",
           "/fwdrv/secret_link.txt", "/fwdrv/check.dat%00/../../../secret.txt"}) {
    SCOPED_TRACE(path);
    Raw_Reply reply = Raw_Get(server_->Port(), path);
    ASSERT_TRUE(reply.received);
    // Either refusal status is accepted, but in every case the body must not hold the secret.
    EXPECT_TRUE(reply.status == 404 || reply.status == 400) << reply.status;
    EXPECT_EQ(reply.body.find(secret), std::string::npos);
  }
}

// A link is followed only as far as the folder the request was asked under: the store and
// the catalogue beside fwdrv/, or fwnewau/, are never reached through fwdrv/.
TEST_F(Fwserver_Files, LinksStayInsideTheFolderAskedUnder) {
  // A marker in the store, so a leak through any link below would show in the body.
  folder_.Write("reports.sqlite", "STORE-NOT-SERVED");
  namespace fs = std::filesystem;
  const fs::path data = folder_.Data();
  struct Case {
    // A relative target is resolved against the link's own folder. For example,
    // "../reports.sqlite" from fwdrv/ reaches the store at the data folder's top.
    std::string link, to;  // to: relative to the link's folder, or absolute
    bool folder;
    std::string path;
    int status;
  } cases[] = {
      {"fwdrv/store.dat", "../reports.sqlite", false, "/fwdrv/store.dat", 404},
      {"fwdrv/catalog.dat", (data / "catalog.ini").string(), false, "/fwdrv/catalog.dat", 404},
      {"fwdrv/qd2080/deep.dat", "../../catalog.ini", false, "/fwdrv/qd2080/deep.dat", 404},
      {"fwdrv/ver.dat", "../fwnewau/filever.dat", false, "/fwdrv/ver.dat", 404},
      {"fwnewau/data/pkg.sh", "../../fwdrv/qd2080/qd2080_105.sh", false, "/fwnewau/data/pkg.sh", 404},
      {"fwdrv/top", "..", true, "/fwdrv/top/catalog.ini", 404},
      // Inside the folder asked under, a link is served.
      {"fwdrv/same.sh", "qd2080/qd2080_105.sh", false, "/fwdrv/same.sh", 200},
      {"fwdrv/pkgs", "qd2080", true, "/fwdrv/pkgs/qd2080_105.sh", 200},
      {"fwnewau/data/ver.dat", "../filever.dat", false, "/fwnewau/data/ver.dat", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    if (c.folder)
      fs::create_directory_symlink(c.to, data / c.link);
    else
      fs::create_symlink(c.to, data / c.link);
    Raw_Reply reply = Raw_Get(server_->Port(), c.path);
    ASSERT_TRUE(reply.received);
    // fwdrv/ver.dat is refused although its target, fwnewau/filever.dat, lies inside the data
    // folder. The bound is the folder asked under, not the data folder as a whole.
    EXPECT_EQ(reply.status, c.status);
    // These markers are checked on the 200 cases too, so a served link never carries the catalogue
    // or the store.
    EXPECT_EQ(reply.body.find("STORE-NOT-SERVED"), std::string::npos);
    EXPECT_EQ(reply.body.find("model=QD-2080"), std::string::npos);
  }
}

// A maker may keep the packages elsewhere, fwdrv/ being a link to them: the folder as it
// resolves is the bound.
TEST(Fwserver_Files_Elsewhere, ServesAFolderThatIsALinkButNothingBesideIt) {
  Data_Folder folder;
  const std::string packages = folder.Write("packages/qd2080/p.sh", "PACKAGE", /*outside=*/true);
  folder.Write("secret.txt", "SECRET-OUTSIDE", /*outside=*/true);
  // fwdrv itself resolves outside the data folder. Files under it are still served, with the
  // resolved packages folder as the bound.
  std::filesystem::create_directory_symlink(folder.Root() + "/packages", folder.Data() + "/fwdrv");
  // away.txt leads out of the packages folder, so it must be refused even though its parent is
  // itself a link.
  std::filesystem::create_symlink("../../secret.txt", folder.Root() + "/packages/away.txt");
  Fw_Server server(folder.Data(), {"--db", folder.Db()});
  ASSERT_TRUE(server.Started());
  EXPECT_EQ(Raw_Get(server.Port(), "/fwdrv/qd2080/p.sh").body, "PACKAGE");
  EXPECT_EQ(Raw_Get(server.Port(), "/fwdrv/away.txt").status, 404);
}

TEST_F(Fwserver_Files, StreamsLargeFilesWithoutHoldingThemInMemory) {
  // 200 MiB, more than three times the 64 MiB memory bound checked at the end.
  const uint64_t size = 200ull * 1024 * 1024;
  std::string path = folder_.Data() + "/fwdrv/big/big.bin";
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  {
    std::ofstream out(path, std::ios::binary);
    // Seeking past the end and writing gives a file of exactly `size` bytes, zeros followed by
    // "TAIL" in its last 4 bytes.
    out.seekp(static_cast<std::streamoff>(size - 4));
    out << "TAIL";
  }
  httplib::Client client(server_->Base_Url());
  uint64_t received = 0;
  std::string tail;
  auto res = client.Get("/fwdrv/big/big.bin", [&](const char* data, size_t n) {
    received += n;
    tail.append(data, n);
    // Keeps only the last 4 bytes received, so the test itself never holds the whole body. For
    // example, 5 bytes "abcde" leave "bcde".
    if (tail.size() > 4) tail.erase(0, tail.size() - 4);
    return true;
  });
  ASSERT_TRUE(res);
  EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(size));
  EXPECT_EQ(received, size);
  EXPECT_EQ(tail, "TAIL");

  Raw_Reply end =
      Raw_Get(server_->Port(), "/fwdrv/big/big.bin", "Range:bytes=" + std::to_string(size - 4) + "-\r\n");
  EXPECT_EQ(end.status, 206);
  EXPECT_EQ(end.body, "TAIL");

  // Peak memory of the server stays far below the file's size.
  std::ifstream status("/proc/" + std::to_string(server_->Pid()) + "/status");
  std::string line;
  long peak_kb = -1;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) peak_kb = std::stol(line.substr(6));
  ASSERT_GT(peak_kb, 0);
  EXPECT_LT(peak_kb, 64 * 1024);
}

}  // namespace
}  // namespace quelta::test

namespace quelta::test {
namespace {

// A resume asked under another version of the file gets the file whole.
TEST_F(Fwserver_Files, RangeUnderIfRangeOnlyForTheSameVersion) {
  httplib::Client client(server_->Base_Url());
  auto first = client.Get("/fwdrv/qd2080/qd2080_105.sh");
  ASSERT_TRUE(first);
  const std::string etag = first->get_header_value("ETag");
  const std::string modified = first->get_header_value("Last-Modified");
  ASSERT_GE(etag.size(), 2u);
  // A weak ETag starts with W/ instead of a quote.
  EXPECT_EQ(etag.front(), '"');  // strong, so a client may resume under it
  EXPECT_EQ(modified.substr(modified.size() - 4), " GMT");
  struct Case {
    std::string if_range;
    int status;
  } cases[] = {
      {"", 206}, {etag, 206}, {modified, 206}, {"\"other\"", 200}, {"Mon, 01 Jan 2001 00:00:00 GMT", 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.if_range);
    httplib::Headers headers{{"Range", "bytes=1000-"}};
    // The header is added only when a value is given; the empty case tests a plain Range request.
    if (!c.if_range.empty()) headers.emplace("If-Range", c.if_range);
    auto res = client.Get("/fwdrv/qd2080/qd2080_105.sh", headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->body, c.status == 206 ? kPackage.substr(1000) : kPackage);
  }

  // A changed file has another ETag.
  folder_.Write("fwdrv/qd2080/qd2080_105.sh", std::string(3000, 'z'));
  auto changed = client.Get("/fwdrv/qd2080/qd2080_105.sh");
  ASSERT_TRUE(changed);
  EXPECT_NE(changed->get_header_value("ETag"), etag);
}

}  // namespace
}  // namespace quelta::test
