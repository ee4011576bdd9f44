// Signing keys, signed metadata replies and https.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/signature.h"
#include "tests/support/fwserver_runner.h"
#include "tests/support/sandbox.h"
#include "tests/support/test_ca.h"
#include "tests/tools/fwserver/data_folder.h"
#include "tests/tools/fwserver/raw_http.h"

namespace quelta::test {
namespace {

mode_t Mode_Of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST(FwserverKeygen, MakesAnOwnerOnlySecretKeyAndItsPublicKeyAndNeverOverwrites) {
  Data_Folder folder;
  const std::string dir = folder.Root() + "/maker";
  ASSERT_EQ(Fwserver_Run({"keygen", dir}).code, 0);
  EXPECT_EQ(Mode_Of(dir + "/secret.key"), 0600u);
  const auto secret = Secret_Key_Parse(Read_File(dir + "/secret.key"));
  const std::string public_text = Read_File(dir + "/public.key");
  const auto pub = Public_Key_Parse(public_text);
  ASSERT_TRUE(secret && pub);
  EXPECT_EQ(std::count(public_text.begin(), public_text.end(), '\n'), 1);  // one line
  EXPECT_EQ(Signature_Verify(*pub, "/t", "b", Signature_Text(*secret, "/t", "b", {1, 2, 3})), Signature_Check::Valid);

  const Run_Output again = Fwserver_Run({"keygen", dir});
  EXPECT_EQ(again.code, 1);
  EXPECT_EQ(Secret_Key_Parse(Read_File(dir + "/secret.key")), secret);
  EXPECT_EQ(Read_File(dir + "/public.key"), public_text);
  EXPECT_EQ(Fwserver_Run({"keygen"}).code, 2);
}

TEST(FwserverKeygen, RefusesAKeyFileOthersCanReadOrThatHoldsNoKey) {
  Data_Folder folder;
  ASSERT_EQ(Fwserver_Run({"keygen", folder.Root() + "/k"}).code, 0);
  const std::string key = folder.Root() + "/k/secret.key";
  std::filesystem::permissions(key, std::filesystem::perms::group_read, std::filesystem::perm_options::add);
  EXPECT_EQ(Fwserver_Run({"--sign-key", key, folder.Data()}).code, 2);
  const std::string junk = folder.Write("junk.key", "not a key\n", true);
  std::filesystem::permissions(junk, std::filesystem::perms::owner_read);
  EXPECT_EQ(Fwserver_Run({"--sign-key", junk, folder.Data()}).code, 2);
  EXPECT_EQ(Fwserver_Run({"--sign-key", folder.Root() + "/none.key", folder.Data()}).code, 2);
}

// The four metadata replies carry a signature over the target as sent and the exact body;
// packages and every other path carry none, and an unsigned server sends none at all.
TEST(FwserverSigning, SignsEveryMetadataReplyAndNothingElse) {
  Data_Folder folder;
  ASSERT_EQ(Fwserver_Run({"keygen", folder.Root() + "/k"}).code, 0);
  const auto pub = Public_Key_Parse(Read_File(folder.Root() + "/k/public.key"));
  ASSERT_TRUE(pub);
  folder.Write("catalog.ini", "[a]\nmodel=QD-2080\nver=1.05\n");
  folder.Write("fwnewau/filever.dat", "1.0.1\r\n");
  folder.Write("fwnewau/update.dat", "[update]\r\ncorvell=0\\\r\n");
  folder.Write("fwnewau/filedate.ini", "[dateinfo]\r\ncorvell=20260101000000\r\n");
  folder.Write("fwnewau/data/corvell", "program");
  folder.Write("fwdrv/qd/pkg.bin", Pattern(500));
  folder.Write("fwdrv/check.dat", "OK\r\n");

  Fw_Server server(folder.Data(), {"--db", folder.Db(), "--sign-key", folder.Root() + "/k/secret.key"});
  ASSERT_TRUE(server.Started());
  struct Case {
    std::string target;
    bool signed_reply;
  } cases[] = {{"/corvell/get_model.asp?model1=QD-2080&model2=&model3=&model4=&model5=&uos=XP", true},
               {"/corvell/get_model.asp?model1=QD%2D2080&model2=&model3=&model4=&model5=&uos=XP", true},
               {"/fwnewau/filever.dat", true},
               {"/fwnewau/update.dat", true},
               {"/fwnewau/filedate.ini", true},
               {"/fwnewau/data/corvell", false},
               {"/fwdrv/qd/pkg.bin", false},
               {"/fwdrv/check.dat", false},
               {"/fwnewau/missing.dat", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    // A range asked of metadata still gets the whole, signed body.
    const Raw_Reply reply = Raw_Get(server.Port(), c.target, "Range: bytes=2-\r\n");
    ASSERT_TRUE(reply.received);
    const std::string signature = reply.Header("x-quelta-signature");
    if (!c.signed_reply) {
      EXPECT_EQ(signature, "");
      continue;
    }
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(Signature_Verify(*pub, c.target, reply.body, signature), Signature_Check::Valid);
    // The signature names its request: another target does not verify.
    EXPECT_EQ(Signature_Verify(*pub, c.target + "x", reply.body, signature), Signature_Check::Wrong);
  }

  Fw_Server unsigned_server(folder.Data(), {"--db", folder.Db()});
  ASSERT_TRUE(unsigned_server.Started());
  EXPECT_FALSE(Raw_Get(unsigned_server.Port(), "/fwnewau/update.dat").Has("x-quelta-signature"));
}

TEST(FwserverTls, ServesHttpsWithTheGivenCertificate) {
  Data_Folder folder;
  const Tls_Files tls = Test_Certificates_Make(folder.Root() + "/tls");
  ASSERT_TRUE(tls.ok);
  folder.Write("fwdrv/check.dat", "OK\r\n");
  Fw_Server server(folder.Data(),
                   {"--db", folder.Db(), "--tls-cert", tls.server_cert, "--tls-key", tls.server_key});
  ASSERT_TRUE(server.Started());
  EXPECT_EQ(server.Base_Url(), "https://127.0.0.1:" + std::to_string(server.Port()));

  httplib::SSLClient client("127.0.0.1", server.Port());
  client.set_ca_cert_path(tls.ca_cert.c_str());
  client.enable_server_certificate_verification(true);
  auto res = client.Get("/fwdrv/check.dat");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "OK\r\n");

  EXPECT_EQ(Fwserver_Run({"--tls-cert", tls.server_cert, folder.Data()}).code, 2);  // no key
  EXPECT_EQ(Fwserver_Run({"--tls-cert", tls.server_cert, "--tls-key", tls.stranger_key, folder.Data()}).code,
            2);
}

}  // namespace
}  // namespace quelta::test
