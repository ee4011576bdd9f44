// Start and end: the port line, loopback only, a clean end on SIGTERM and SIGINT.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/fwserver_runner.h"
#include "tests/tools/fwserver/data_folder.h"

namespace quelta::test {
namespace {

// Local address of the listening socket on port, from /proc/net/tcp ("0100007F" is 127.0.0.1).
std::string Listen_Address(int port) {
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  char port_hex[8];
  std::snprintf(port_hex, sizeof port_hex, "%04X", port);
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (state == "0A" && local.size() > 5 && local.substr(local.size() - 4) == port_hex)
      return local.substr(0, local.find(':'));
  }
  return {};
}

TEST(Fwserver_Lifecycle, ListensOnLoopbackOnly) {
  Data_Folder folder;
  Fw_Server server(folder.Data(), {"--db", folder.Db()});
  ASSERT_TRUE(server.Started());
  EXPECT_EQ(server.Base_Url(), "http://127.0.0.1:" + std::to_string(server.Port()));
  EXPECT_EQ(Listen_Address(server.Port()), "0100007F");
}

TEST(Fwserver_Lifecycle, EndsCleanlyOnSignal) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    Data_Folder folder;
    folder.Write("fwdrv/check.dat", "OK");
    Fw_Server server(folder.Data(), {"--db", folder.Db()});
    ASSERT_TRUE(server.Started());
    // A kept-alive connection stays open while the signal comes.
    httplib::Client client(server.Base_Url());
    client.set_keep_alive(true);
    auto res = client.Get("/fwdrv/check.dat");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(server.Stop(sig), 0);
    EXPECT_FALSE(httplib::Client(server.Base_Url()).Get("/fwdrv/check.dat"));
  }
}

int Socket_Count(long long pid) {
  int count = 0;
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
    count += std::filesystem::read_symlink(fd.path(), ec).string().rfind("socket:", 0) == 0;
  return count;
}

TEST(Fwserver_Lifecycle, EndsWhileAReplyIsDelayed) {
  Data_Folder folder;
  Fw_Server server(folder.Data(), {"--db", folder.Db(), "--delay", "600000"});
  ASSERT_TRUE(server.Started());
  int listening = Socket_Count(server.Pid());
  httplib::Client client(server.Base_Url());
  std::thread waiting([&] { client.Get("/fwdrv/check.dat"); });
  // Once the connection is accepted the request is sure to be handled, and so delayed.
  for (int i = 0; i < 1000 && Socket_Count(server.Pid()) <= listening; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GT(Socket_Count(server.Pid()), listening);
  EXPECT_EQ(server.Stop(), 0);
  waiting.join();
}

TEST(Fwserver_Lifecycle, TakesTheGivenPort) {
  Data_Folder folder;
  int port = 0;
  {
    Fw_Server first(folder.Data(), {"--db", folder.Db()});
    ASSERT_TRUE(first.Started());
    port = first.Port();
  }
  Fw_Server second(folder.Data(), {"--db", folder.Db(), "--port", std::to_string(port)});
  ASSERT_TRUE(second.Started());
  EXPECT_EQ(second.Port(), port);
}

// The service passes each setting as --option=${VALUE}; an empty one leaves the option unset.
TEST(Fwserver_Lifecycle, EmptySettingsLeaveOptionsUnset) {
  Data_Folder folder;
  folder.Write("fwnewau/filever.dat", "1.0.1\r\n");
  Fw_Server server(folder.Data(),
                   {"--listen", "127.0.0.1:0", "--db=", "--sign-key=", "--tls-cert=", "--tls-key="});
  ASSERT_TRUE(server.Started());
  auto res = httplib::Client(server.Base_Url()).Get("/fwnewau/filever.dat");  // plain http
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_FALSE(res->has_header("X-Quelta-Signature"));
  ASSERT_TRUE(httplib::Client(server.Base_Url()).Get("/corvell/put_succ_count.asp?u_os=XP"));
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_TRUE(std::filesystem::exists(folder.Data() + "/reports.sqlite"));  // the default store
}

}  // namespace
}  // namespace quelta::test
