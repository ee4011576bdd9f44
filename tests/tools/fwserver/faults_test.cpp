// The fault switches that tests of the clients use: cut connections, ignored ranges,
// missing lengths, forced statuses, slow replies.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/fwserver_runner.h"
#include "tests/tools/fwserver/data_folder.h"
#include "tests/tools/fwserver/raw_http.h"

namespace quelta::test {
namespace {

// Pattern makes the bytes vary with position, so a body cut or read at the wrong offset differs
// from the expected substring.
const std::string kFaultPackage = Pattern(3000);
const std::string kPath = "/fwdrv/qd2080/qd2080_105.sh";

class Fwserver_Faults : public ::testing::Test {
 protected:
  // The files are written in the constructor, before any test calls Start.
  Fwserver_Faults() {
    folder_.Write("fwdrv/check.dat", "OK\r\n");
    folder_.Write("fwnewau/filever.dat", "1.0.1\r\n");
    folder_.Write(kPath.substr(1), kFaultPackage);
  }
  // Each test starts its own server with its fault options. EXPECT is used because ASSERT cannot
  // be used in a function that returns a value.
  std::unique_ptr<Fw_Server> Start(std::vector<std::string> options) {
    options.insert(options.end(), {"--db", folder_.Db()});
    auto server = std::make_unique<Fw_Server>(folder_.Data(), options);
    EXPECT_TRUE(server->Started());
    return server;
  }
  Data_Folder folder_;
};

TEST_F(Fwserver_Faults, DropAfterCutsTheBodyButPromisesItWhole) {
  auto server = Start({"--drop-after", "1000"});
  // The header still promises all 3000 bytes, but the connection ends after the first 1000.
  Raw_Reply whole = Raw_Get(server->Port(), kPath);
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.Header("content-length"), "3000");
  EXPECT_EQ(whole.body, kFaultPackage.substr(0, 1000));

  // From byte 1499 to the end, 3000 - 1499 = 1501 bytes are promised. The body is cut after 1000
  // bytes counted from the range start, so the limit applies to each reply body.
  Raw_Reply part = Raw_Get(server->Port(), kPath, "Range:bytes=1499-\r\n");
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.Header("content-length"), "1501");
  EXPECT_EQ(part.body, kFaultPackage.substr(1499, 1000));

  // Shorter than the limit: untouched.
  EXPECT_EQ(Raw_Get(server->Port(), "/fwdrv/check.dat").body, "OK\r\n");
}

TEST_F(Fwserver_Faults, IgnoreRangeAnswersWholeFile) {
  auto server = Start({"--ignore-range"});
  Raw_Reply reply = Raw_Get(server->Port(), kPath, "Range:bytes=999-\r\n");
  EXPECT_EQ(reply.status, 200);
  EXPECT_FALSE(reply.Has("content-range"));
  EXPECT_EQ(reply.Header("content-length"), "3000");
  EXPECT_EQ(reply.body, kFaultPackage);
}

TEST_F(Fwserver_Faults, NoContentLengthSendsBodyUntilClose) {
  auto server = Start({"--no-content-length"});
  Raw_Reply whole = Raw_Get(server->Port(), kPath);
  EXPECT_EQ(whole.status, 200);
  EXPECT_FALSE(whole.Has("content-length"));
  EXPECT_FALSE(whole.Has("transfer-encoding"));
  EXPECT_EQ(whole.body, kFaultPackage);

  // With a range too, no length is sent and the body runs to the end of the file.
  Raw_Reply part = Raw_Get(server->Port(), kPath, "Range:bytes=2000-\r\n");
  EXPECT_EQ(part.status, 206);
  EXPECT_FALSE(part.Has("content-length"));
  EXPECT_EQ(part.body, kFaultPackage.substr(2000));

  // Without "Connection: close" from the client the server still ends the body by closing.
  Raw_Reply kept = Raw_Exchange(server->Port(), "GET /fwnewau/filever.dat HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(kept.body, "1.0.1\r\n");
  EXPECT_EQ(kept.Header("connection"), "close");
}

TEST_F(Fwserver_Faults, StatusForPathIsRepeatable) {
  // Both spellings are accepted: "--status" followed by a separate "path=code", and
  // "--status=path=code". The catalogue script is matched by its path without the query.
  auto server = Start({"--status", "/fwdrv/check.dat=404", "--status=/fwnewau/filever.dat=503", "--status",
                       "/corvell/get_model.asp=500"});
  struct Case {
    std::string target;
    int status;
  } cases[] = {{"/fwdrv/check.dat", 404},
               {"/fwnewau/filever.dat", 503},
               {"/corvell/get_model.asp?model1=QD-2080&uos=XP", 500},
               {kPath, 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    Raw_Reply reply = Raw_Get(server->Port(), c.target);
    EXPECT_EQ(reply.status, c.status);
    // A forced status still carries a Content-Length that matches its body.
    EXPECT_EQ(reply.Header("content-length"), std::to_string(reply.body.size()));
  }
}

TEST_F(Fwserver_Faults, DelayHoldsEveryReplyBack) {
  auto server = Start({"--delay", "400"});
  // The delay holds back a file, the script and an unknown path alike; the time is measured on the
  // steady clock.
  for (std::string target : {"/fwdrv/check.dat", "/corvell/get_model.asp?model1=X", "/nope"}) {
    SCOPED_TRACE(target);
    auto start = std::chrono::steady_clock::now();
    Raw_Reply reply = Raw_Get(server->Port(), target);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(reply.received);
    EXPECT_GE(waited, std::chrono::milliseconds(400));
  }
}

TEST(Fwserver_Command_Line, RefusesBadOptions) {
  Data_Folder folder;
  // Each list holds one option the server must refuse: the server must not start, and Stop() must
  // report 2.
  for (std::vector<std::string> options :
       std::vector<std::vector<std::string>>{{"--port", "99999"},
                                             {"--status", "nopath"},
                                             {"--status", "/x=99"},
                                             {"--drop-after", "-1"},
                                             {"--delay", "soon"},
                                             {"--bogus"},
                                             {"--listen", "localhost:80"},
                                             {"--listen", "127.0.0.1"},
                                             {"--listen", "127.0.0.1:65536"},
                                             {"--threads", "0"},
                                             {"--max-header-bytes", "10"},
                                             {"--max-connections", "-5"},
                                             {"--client-timeout", "0"},
                                             {"--max-age", "-1"}}) {
    SCOPED_TRACE(options[0] + " " + (options.size() > 1 ? options[1] : ""));
    Fw_Server server(folder.Data(), options);
    EXPECT_FALSE(server.Started());
    EXPECT_EQ(server.Stop(), 2);
  }
  // A data folder that does not exist is refused in the same way.
  Fw_Server no_folder(folder.Root() + "/missing");
  EXPECT_FALSE(no_folder.Started());
  EXPECT_EQ(no_folder.Stop(), 2);
}

}  // namespace
}  // namespace quelta::test
