// Bounds on what a client may send or hold: header block, target, method, connections (in all
// and per client address), slow, dripping and idle clients; and the listening address.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/eventually.h"
#include "tests/support/fwserver_runner.h"
#include "tests/support/test_ca.h"
#include "tests/tools/fwserver/data_folder.h"
#include "tests/tools/fwserver/raw_http.h"

namespace quelta::test {
namespace {

std::string Headers_Of(size_t bytes) {
  std::string headers;
  for (int i = 0; headers.size() < bytes; ++i)
    headers += "X-Filler-" + std::to_string(i) + ": " + std::string(1000, 'a') + "\r\n";
  return headers;
}

class Fwserver_Bounds : public ::testing::Test {
 protected:
  Fwserver_Bounds() { folder_.Write("fwdrv/check.dat", "OK\r\n"); }
  std::unique_ptr<Fw_Server> Start(std::vector<std::string> options = {}) {
    options.insert(options.end(), {"--db", folder_.Db()});
    auto server = std::make_unique<Fw_Server>(folder_.Data(), options);
    EXPECT_TRUE(server->Started());
    return server;
  }
  // The server still answers a plain request.
  static bool Serves(const Fw_Server& server) {
    Raw_Reply reply = Raw_Get(server.Port(), "/fwdrv/check.dat");
    return reply.status == 200 && reply.body == "OK\r\n";
  }
  Data_Folder folder_;
};

TEST_F(Fwserver_Bounds, RefusesRequestsOverTheBoundsWithTheirStatus) {
  auto server = Start({"--max-header-bytes", "16384", "--max-target", "1024"});
  struct Case {
    std::string name, request;
    int status;
  } cases[] = {
      {"header block over the bound",
       "GET /fwdrv/check.dat HTTP/1.1\r\nHost: x\r\n" + Headers_Of(20000) + "Connection: close\r\n\r\n", 431},
      {"target over the bound",
       "GET /fwdrv/" + std::string(2000, 'a') + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 414},
      {"query over the bound",
       "GET /corvell/get_model.asp?model1=" + std::string(1100, 'Q') +
           " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       414},
      {"other method", "POST /corvell/put_succ_count.asp HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc",
       405},
      {"no method", "/fwdrv/check.dat HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"broken header line", "GET /fwdrv/check.dat HTTP/1.1\r\nHost x\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Raw_Reply reply = Raw_Exchange(server->Port(), c.request);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_TRUE(Serves(*server));
  }
  // Just under the bounds is served.
  Raw_Reply full = Raw_Get(server->Port(), "/fwdrv/check.dat", Headers_Of(14000));
  EXPECT_EQ(full.status, 200);
}

TEST_F(Fwserver_Bounds, RefusesAMegabyteOfHeadersAndGoesOn) {
  auto server = Start();
  Raw_Connection connection(server->Port());
  ASSERT_TRUE(connection.Connected());
  // The server may stop reading and close before the client has sent it all.
  connection.Send("GET /fwdrv/check.dat HTTP/1.1\r\nHost: x\r\n" + Headers_Of(1024 * 1024) + "\r\n");
  Raw_Reply reply = connection.Read_To_Close();
  if (reply.received) {
    EXPECT_EQ(reply.status, 431);
  }
  EXPECT_TRUE(Serves(*server));
  EXPECT_EQ(server->Stop(), 0);  // it did not die on the way
}

TEST_F(Fwserver_Bounds, ClosesASlowClient) {
  auto server = Start({"--client-timeout", "1"});
  Raw_Connection slow(server->Port());
  ASSERT_TRUE(slow.Connected());
  ASSERT_TRUE(slow.Send("GET /fwdrv/check.dat HTTP/1.1\r\nHost: x\r\n"));  // and never the rest
  EXPECT_TRUE(slow.Closed_By_Server());
  EXPECT_TRUE(Serves(*server));
}

TEST_F(Fwserver_Bounds, BoundsConnectionsAndFreesTheirPlaces) {
  auto server = Start({"--max-connections", "2"});
  auto first = std::make_unique<Raw_Connection>(server->Port());
  Raw_Connection second(server->Port());
  ASSERT_TRUE(first->Send("GET /fwdrv/check.dat HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(second.Send("GET /fwdrv/check.dat HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_EQ(first->Read_One().status, 200);  // both are in, and kept alive
  EXPECT_EQ(second.Read_One().status, 200);
  Raw_Connection third(server->Port());
  EXPECT_TRUE(third.Closed_By_Server());
  first.reset();
  // Once the first has gone, its place is free again.
  EXPECT_TRUE(Eventually([&] { return Serves(*server); }, 10000));
}

TEST_F(Fwserver_Bounds, IdleConnectionsHoldNoWorker) {
  auto server = Start({"--threads", "2", "--max-connections-per-client", "100"});
  std::vector<std::unique_ptr<Raw_Connection>> idle;
  for (int i = 0; i < 64; ++i) {
    idle.push_back(std::make_unique<Raw_Connection>(server->Port()));
    ASSERT_TRUE(idle.back()->Send("GET /fwdrv/check.dat HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_EQ(idle.back()->Read_One().status, 200) << i;
  }
  // 64 kept-alive connections wait on two workers; a new client is still answered, and so
  // is a second request on the first of them.
  EXPECT_TRUE(Serves(*server));
  ASSERT_TRUE(idle.front()->Send("GET /fwdrv/check.dat HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_EQ(idle.front()->Read_One().body, "OK\r\n");
}

TEST_F(Fwserver_Bounds, ListensWhereAsked) {
  auto server = Start({"--listen", "127.0.0.1:0"});
  EXPECT_TRUE(Serves(*server));
  Fw_Server again(folder_.Data(),
                  {"--db", folder_.Db(), "--listen", "127.0.0.1:" + std::to_string(server->Port())});
  EXPECT_FALSE(again.Started());  // the port is taken
  EXPECT_EQ(again.Stop(), 1);
}

// A client that keeps a request coming one byte a second is ended at the header bound, which
// idle timeouts never reach, while other clients are served all along.
TEST_F(Fwserver_Bounds, EndsARequestStillComingAtTheHeaderBound) {
  auto server = Start({"--header-timeout", "2", "--client-timeout", "60"});
  struct Case {
    std::string name;
    bool after_a_reply;  // the request is the second one on a kept-alive connection
    std::string start;   // sent at once; then one byte a second of filler
  } cases[] = {
      {"request line", false, "GET /fwdrv/"},
      {"header lines", false, "GET /fwdrv/check.dat HTTP/1.1\r\nHost: x\r\nX-Slow: "},
      {"body of a GET", false, "GET /fwdrv/check.dat HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n"},
      {"next request on a kept-alive connection", true,
       "GET /fwdrv/check.dat HTTP/1.1\r\nHost: x\r\nX-Slow: "},
  };
  // Far more bytes than the bound lets through at this pace.
  constexpr int kDrip = 30;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Raw_Connection slow(server->Port());
    ASSERT_TRUE(slow.Connected());
    if (c.after_a_reply) {
      ASSERT_TRUE(slow.Send("GET /fwdrv/check.dat HTTP/1.1\r\nHost: x\r\n\r\n"));
      ASSERT_EQ(slow.Read_One().status, 200);
    }
    ASSERT_TRUE(slow.Send(c.start));
    int sent = 0;
    bool others_served = true;
    while (sent < kDrip && slow.Send("a")) {
      ++sent;
      others_served = others_served && Serves(*server);
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    // The server ended it: the first byte after the end still leaves, a later one is refused.
    EXPECT_LT(sent, kDrip);
    EXPECT_GE(sent, 1);  // not at once: the bound is counted from the request's start
    EXPECT_TRUE(others_served);
    EXPECT_TRUE(Serves(*server));
  }
}

// A connection that never sends its request, or never finishes the TLS handshake before it,
// is ended at the header bound, long before the idle timeout.
TEST_F(Fwserver_Bounds, EndsAConnectionThatNeverStartsItsRequest) {
  const Tls_Files tls = Test_Certificates_Make(folder_.Root() + "/tls");
  ASSERT_TRUE(tls.ok);
  for (const bool https : {false, true}) {
    SCOPED_TRACE(https ? "https" : "http");
    std::vector<std::string> options{"--header-timeout", "2", "--client-timeout", "60"};
    if (https) options.insert(options.end(), {"--tls-cert", tls.server_cert, "--tls-key", tls.server_key});
    auto server = Start(options);
    Raw_Connection silent(server->Port());
    ASSERT_TRUE(silent.Connected());
    httplib::Client other(server->Base_Url());
    if (https) other.set_ca_cert_path(tls.ca_cert);
    auto reply = other.Get("/fwdrv/check.dat");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "OK\r\n");
    EXPECT_TRUE(silent.Closed_By_Server());  // the wait for it is bounded far below 60 s
  }
}

TEST_F(Fwserver_Bounds, RefusesClientBoundsOutOfRange) {
  for (std::vector<std::string> options :
       std::vector<std::vector<std::string>>{{"--header-timeout", "0"},
                                             {"--header-timeout", "3601"},
                                             {"--header-timeout", "soon"},
                                             {"--max-connections-per-client", "-1"},
                                             {"--max-connections-per-client", "100001"},
                                             {"--max-connections-per-client"}}) {
    SCOPED_TRACE(options[0] + " " + (options.size() > 1 ? options[1] : ""));
    Fw_Server server(folder_.Data(), options);
    EXPECT_FALSE(server.Started());
    EXPECT_EQ(server.Stop(), 2);
  }
}

// Between requests a kept-alive connection is only idle, and the idle timeout rules it.
TEST_F(Fwserver_Bounds, KeptAliveConnectionWaitsPastTheHeaderBound) {
  auto server = Start({"--header-timeout", "1", "--client-timeout", "60"});
  Raw_Connection kept(server->Port());
  ASSERT_TRUE(kept.Send("GET /fwdrv/check.dat HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_EQ(kept.Read_One().status, 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  ASSERT_TRUE(kept.Send("GET /fwdrv/check.dat HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_EQ(kept.Read_One().body, "OK\r\n");
}

// One address cannot take every place: it gets its share while another address is served.
TEST_F(Fwserver_Bounds, BoundsConnectionsPerClientAddress) {
  struct Case {
    std::vector<std::string> options;
    size_t admitted;  // of 40 connections from one address
  } cases[] = {
      {{}, 32},  // the default
      {{"--max-connections-per-client", "4"}, 4},
      {{"--max-connections-per-client", "0"}, 40},  // no bound per address
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.admitted);
    std::vector<std::string> options = c.options;
    options.insert(options.end(), {"--max-connections", "50"});
    auto server = Start(options);
    std::vector<std::unique_ptr<Raw_Connection>> held;
    size_t admitted = 0;
    for (int i = 0; i < 40; ++i) {
      held.push_back(std::make_unique<Raw_Connection>(server->Port()));
      held.back()->Send("GET /fwdrv/check.dat HTTP/1.1\r\nHost: x\r\n\r\n");
      if (held.back()->Read_One().status == 200) ++admitted;  // and kept alive
    }
    EXPECT_EQ(admitted, c.admitted);
    Raw_Connection other(server->Port(), "127.0.0.2");
    ASSERT_TRUE(other.Send("GET /fwdrv/check.dat HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    EXPECT_EQ(other.Read_To_Close().status, 200);
    // Once one of them has gone, the first address has a place again.
    held.erase(held.begin());
    EXPECT_TRUE(Eventually([&] { return Serves(*server); }, 10000));
  }
}

}  // namespace
}  // namespace quelta::test
