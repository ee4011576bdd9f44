// https: every request path of the programs checks the server's certificate against the
// trust store; $QUELTA_CA_FILE adds the test CA. A certificate nobody vouches for is an
// unreachable server.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>

#include "shell/agent_state.h"
#include "common/http_transfer.h"
#include "common/settings.h"
#include "common/site.h"
#include "discovery/page_text.h"
#include "tests/support/job_waits.h"
#include "tests/support/fwserver_runner.h"
#include "tests/support/sandbox.h"
#include "tests/support/test_ca.h"

namespace quelta {
namespace {

class HttpsTest : public ::testing::Test {
 protected:
  // The trust store is read once per process: the CA file is named before any request.
  static void SetUpTestSuite() {
    dir_ = new QTemporaryDir;
    tls_ = test::Test_Certificates_Make(dir_->path().toStdString());
    ::setenv("QUELTA_CA_FILE", tls_.ca_cert.c_str(), 1);
  }
  static void TearDownTestSuite() {
    ::unsetenv("QUELTA_CA_FILE");
    delete dir_;
  }
  void SetUp() override {
    ASSERT_TRUE(tls_.ok);
    box.Write("srv/fwdrv/check.dat", "ok");
    box.Write("srv/fwnewau/filever.dat", "1.0.12\r\n");
    box.Write("srv/catalog.ini", "[a]\nmodel=QD-2080\nver=1.05\n");
  }
  std::unique_ptr<test::Fw_Server> Serve(const std::string& cert, const std::string& key) {
    auto server = std::make_unique<test::Fw_Server>(
        box.Path("srv"), std::vector<std::string>{"--tls-cert", cert, "--tls-key", key});
    EXPECT_TRUE(server->Started());
    return server;
  }

  static inline QTemporaryDir* dir_ = nullptr;
  static inline test::Tls_Files tls_;
  test::Sandbox box;
};

TEST_F(HttpsTest, TrustedCertificateServesEveryKindOfRequest) {
  auto server = Serve(tls_.server_cert, tls_.server_key);
  Agent_State agent;
  agent.site_address = server->Base_Url();
  Http_Transfer transfer;
  EXPECT_TRUE(test::Net_Check(box.Ctx(), agent, transfer).ok);
  EXPECT_TRUE(agent.internet);
  EXPECT_TRUE(test::Url_Fetch(box.Ctx(), server->Base_Url() + "/fwnewau/filever.dat", transfer,
                              Fetch_Mode::Save_Version, agent.download_stop)
                  .ok);
  EXPECT_EQ(test::Read_File(box.Install() + kVersionFileName), "1.0.12\r\n");
  const Page_Fetch page =
      test::Page_Fetched(box.Ctx(), server->Base_Url() + "/corvell/get_model.asp?model1=QD-2080");
  EXPECT_EQ(page.end, Page_Fetch::End::Page);
  EXPECT_EQ(page.text, "model=QD-2080\x0Fver=1.05");
}

TEST_F(HttpsTest, UntrustedCertificateIsAnUnreachableServer) {
  auto server = Serve(tls_.stranger_cert, tls_.stranger_key);
  Agent_State agent;
  agent.site_address = server->Base_Url();
  Http_Transfer transfer;
  EXPECT_FALSE(test::Net_Check(box.Ctx(), agent, transfer).ok);
  EXPECT_FALSE(agent.internet);
  EXPECT_EQ(transfer.Status(), 0);  // no answer was let through, not even a status
  EXPECT_NE(transfer.Error_Code(), 0);
  const Page_Fetch page =
      test::Page_Fetched(box.Ctx(), server->Base_Url() + "/corvell/get_model.asp?model1=QD-2080");
  EXPECT_EQ(page.end, Page_Fetch::End::Failed);
  EXPECT_EQ(page.text, "");
}

}  // namespace
}  // namespace quelta
