// Signing keys, signed metadata replies and https.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>

#include "common/signature.h"
#include "tests/support/eventually.h"
#include "tests/support/fwserver_runner.h"
#include "tests/support/sandbox.h"
#include "tests/support/test_ca.h"
#include "tests/tools/fwserver/data_folder.h"
#include "tests/tools/fwserver/raw_http.h"

namespace quelta::test {
namespace {

// Returns only the permission bits (masked with 0777, so file type and setuid bits are dropped),
// or 0 when stat fails, so a missing file can never pass a check for 0600.
mode_t Mode_Of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// Both keys' pairs are made alike; what keygen says tells them apart.
TEST(FwserverKeygen, MakesAnOwnerOnlySecretKeyAndItsPublicKeyAndNeverOverwrites) {
  Data_Folder folder;
  // Each kind of key is made in its own folder, and says is a phrase its keygen output must
  // contain.
  struct Case {
    std::string kind;  // "" for the online key
    std::string says;
  } cases[] = {{"", "the server seals its replies with it"}, {"--release", "keep it off the server"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // The folder is "maker" for the online key and "maker--release" for the release key, so the
    // two runs never share files.
    const std::string dir = folder.Root() + "/maker" + c.kind;
    std::vector<std::string> args{"keygen", dir};
    // The option goes right after "keygen", giving "keygen --release dir", while the online case
    // stays "keygen dir".
    if (!c.kind.empty()) args.insert(args.begin() + 1, c.kind);
    const Run_Output made = Fwserver_Run(args);
    ASSERT_EQ(made.code, 0);
    EXPECT_NE(made.out.find(c.says), std::string::npos) << made.out;
    // The secret key must be readable and writable by its owner alone.
    EXPECT_EQ(Mode_Of(dir + "/secret.key"), 0600u);
    const auto secret = Secret_Key_Parse(Read_File(dir + "/secret.key"));
    const std::string public_text = Read_File(dir + "/public.key");
    const auto pub = Public_Key_Parse(public_text);
    ASSERT_TRUE(secret && pub);
    EXPECT_EQ(std::count(public_text.begin(), public_text.end(), '\n'), 1);  // one line
    // Signing target "/t" and body "b" with the parsed secret key, with {1, 2, 3} as the third
    // argument, and verifying with the parsed public key proves the two files form one pair.
    EXPECT_EQ(Signature_Verify(*pub, "/t", "b", Signature_Text(*secret, "/t", "b", {1, 2, 3})),
              Signature_Check::Valid);

    // A second run into the same folder must fail with 1, and the checks below show both files are
    // left exactly as the first run wrote them.
    EXPECT_EQ(Fwserver_Run(args).code, 1);
    EXPECT_EQ(Secret_Key_Parse(Read_File(dir + "/secret.key")), secret);
    EXPECT_EQ(Read_File(dir + "/public.key"), public_text);
  }
  // Bad calls exit 2: no folder, --release without a folder, and an unknown option, which must not
  // create its folder either.
  for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>>{
           {"keygen"}, {"keygen", "--release"}, {"keygen", "--other", folder.Root() + "/k"}})
    EXPECT_EQ(Fwserver_Run(wrong).code, 2);
  EXPECT_FALSE(std::filesystem::exists(folder.Root() + "/k"));
}

TEST(FwserverKeygen, RefusesAKeyFileOthersCanReadOrThatHoldsNoKey) {
  Data_Folder folder;
  // A valid key is made first and then given group read (0640), so only its mode can be the reason
  // --sign-key refuses it.
  ASSERT_EQ(Fwserver_Run({"keygen", folder.Root() + "/k"}).code, 0);
  const std::string key = folder.Root() + "/k/secret.key";
  std::filesystem::permissions(key, std::filesystem::perms::group_read, std::filesystem::perm_options::add);
  EXPECT_EQ(Fwserver_Run({"--sign-key", key, folder.Data()}).code, 2);
  const std::string junk = folder.Write("junk.key", "not a key\n", true);
  // The junk file is made owner-read only, so that its content, not its mode, is what gets
  // refused.
  std::filesystem::permissions(junk, std::filesystem::perms::owner_read);
  EXPECT_EQ(Fwserver_Run({"--sign-key", junk, folder.Data()}).code, 2);
  EXPECT_EQ(Fwserver_Run({"--sign-key", folder.Root() + "/none.key", folder.Data()}).code, 2);
}

// The four metadata replies carry a signature over the target as sent and the exact body;
// packages and every other path carry none, and an unsigned server sends none at all.
TEST(FwserverSigning, SignsEveryMetadataReplyAndNothingElse) {
  // The data folder holds the three fwnewau metadata files and the catalogue, plus a program file,
  // a package and a check file that must stay unsigned.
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
  // target is sent byte for byte as written; the second get_model case spells '-' as %2D, and its
  // signature must still verify against that encoded form.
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
    // The signature is checked against the exact body received, so a partial body cut by the Range
    // header would fail here.
    EXPECT_EQ(Signature_Verify(*pub, c.target, reply.body, signature), Signature_Check::Valid);
    // Seal_Freshness reads the times carried inside the signature header; an empty optional means
    // it holds none.
    const auto fresh = Seal_Freshness(signature);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->expires, fresh->signed_at + 7 * 86400);  // a week unless told otherwise
    // The signature names its request: another target does not verify.
    EXPECT_EQ(Signature_Verify(*pub, c.target + "x", reply.body, signature), Signature_Check::Wrong);
  }

  // The same data served without --sign-key must give replies that carry no signature header at
  // all.
  Fw_Server unsigned_server(folder.Data(), {"--db", folder.Db()});
  ASSERT_TRUE(unsigned_server.Started());
  EXPECT_FALSE(Raw_Get(unsigned_server.Port(), "/fwnewau/update.dat").Has("x-quelta-signature"));
}

// Converts a system-clock time to file_clock so a file's modification time can be set to an exact
// second and later compared with a seal's version.
void Time_Set(const std::string& path, std::chrono::sys_seconds time) {
  std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(time));
}

// A seal says when it was signed, holds --expires-after days from then, and carries as its
// version the newest time of change of the files the reply was made from: catalog.ini and
// catalog.sig for the catalogue, the file itself for a manifest.
TEST(FwserverSigning, SealCarriesSigningTimeExpiryAndTheVersionOfItsFiles) {
  using namespace std::chrono;
  Data_Folder folder;
  ASSERT_EQ(Fwserver_Run({"keygen", folder.Root() + "/k"}).code, 0);
  const auto pub = Public_Key_Parse(Read_File(folder.Root() + "/k/public.key"));
  ASSERT_TRUE(pub);
  // now is floored to whole seconds so the times set on files compare exactly with the seconds in
  // the seal.
  const sys_seconds now = floor<seconds>(system_clock::now());
  // catalog.ini (30 days ago) is newer than catalog.sig (40 days ago), so the catalogue's first
  // version must be catalogue_time; filever.dat's 5 days is separate.
  const sys_seconds catalogue_time = now - days(30), signatures_time = now - days(40),
                    filever_time = now - days(5);
  Time_Set(folder.Write("catalog.ini", "[a]\nmodel=QD-2080\nver=1.05\n"), catalogue_time);
  Time_Set(folder.Write("catalog.sig", "; none yet\n"), signatures_time);
  Time_Set(folder.Write("fwnewau/filever.dat", "1.0.1\r\n"), filever_time);

  // With --expires-after 3 every seal must expire 3 * 86400 = 259200 seconds after it was signed.
  Fw_Server server(folder.Data(), {"--db", folder.Db(), "--sign-key", folder.Root() + "/k/secret.key",
                                   "--expires-after", "3"});
  ASSERT_TRUE(server.Started());
  const std::string catalogue = "/corvell/get_model.asp?model1=QD-2080&uos=XP";
  // The seal of a reply, checked, and what it says.
  auto seal = [&](const std::string& target) -> Freshness {
    // before and after bracket the request, so signed_at must fall within those whole seconds.
    const int64_t before = std::time(nullptr);
    const Raw_Reply reply = Raw_Get(server.Port(), target);
    const int64_t after = std::time(nullptr);
    const std::string header = reply.Header("x-quelta-signature");
    EXPECT_EQ(Signature_Verify(*pub, target, reply.body, header), Signature_Check::Valid) << target;
    // A missing or unreadable seal becomes a default Freshness, so the checks fail instead of
    // dereferencing an empty optional.
    const Freshness fresh = Seal_Freshness(header).value_or(Freshness{});
    EXPECT_TRUE(fresh.signed_at >= before && fresh.signed_at <= after) << target;
    EXPECT_EQ(fresh.expires, fresh.signed_at + 3 * 86400) << target;
    return fresh;
  };
  // Gives the seconds since the epoch as uint64_t, the form the version is compared in.
  auto seconds_of = [](sys_seconds t) { return static_cast<uint64_t>(t.time_since_epoch().count()); };
  EXPECT_EQ(seal(catalogue).version, seconds_of(catalogue_time));
  EXPECT_EQ(seal("/fwnewau/filever.dat").version, seconds_of(filever_time));

  // Either file changing raises the catalogue's version to its time.
  Time_Set(folder.Data() + "/catalog.sig", now - days(20));
  // catalog.sig now sits 20 days back, newer than catalog.ini's 30, so the version must follow it;
  // the check is retried with Eventually because the change need not show in the very next reply.
  EXPECT_TRUE(Eventually([&] { return seal(catalogue).version == seconds_of(now - days(20)); }, 10000));
  // catalog.ini moved to 10 days back is now the newer of the two, so the version must follow it
  // instead.
  Time_Set(folder.Data() + "/catalog.ini", now - days(10));
  EXPECT_TRUE(Eventually([&] { return seal(catalogue).version == seconds_of(now - days(10)); }, 10000));
}

TEST(FwserverSigning, ExpiresAfterTakesWholeDaysFromOneTo366) {
  Data_Folder folder;
  // Only whole decimal numbers from 1 to 366 are accepted (exit 0); zero, 367, a negative, a
  // fraction, a suffix and an empty value all exit 2.
  struct Case {
    std::string days;
    bool taken;
  } cases[] = {{"1", true},   {"366", true},  {"0", false},  {"367", false},
               {"-1", false}, {"1.5", false}, {"7d", false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.days);
    EXPECT_EQ(Fwserver_Run({"--expires-after=" + c.days, "--stats", "--db", folder.Db(), folder.Data()}).code,
              c.taken ? 0 : 2);
  }
}

TEST(FwserverTls, ServesHttpsWithTheGivenCertificate) {
  Data_Folder folder;
  // Makes a test CA, a server certificate and key signed by it, and an unrelated stranger key.
  const Tls_Files tls = Test_Certificates_Make(folder.Root() + "/tls");
  ASSERT_TRUE(tls.ok);
  folder.Write("fwdrv/check.dat", "OK\r\n");
  Fw_Server server(folder.Data(),
                   {"--db", folder.Db(), "--tls-cert", tls.server_cert, "--tls-key", tls.server_key});
  ASSERT_TRUE(server.Started());
  // With TLS on, the base URL uses the https scheme on the loopback address.
  EXPECT_EQ(server.Base_Url(), "https://127.0.0.1:" + std::to_string(server.Port()));

  // The client trusts only the test CA and verifies the server, so the request succeeds only if
  // the server presents the certificate it was given.
  httplib::SSLClient client("127.0.0.1", server.Port());
  client.set_ca_cert_path(tls.ca_cert.c_str());
  client.enable_server_certificate_verification(true);
  auto res = client.Get("/fwdrv/check.dat");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "OK\r\n");

  // A certificate without its key is refused with 2.
  EXPECT_EQ(Fwserver_Run({"--tls-cert", tls.server_cert, folder.Data()}).code, 2);  // no key
  // A key that does not belong to the certificate is also refused with 2.
  EXPECT_EQ(Fwserver_Run({"--tls-cert", tls.server_cert, "--tls-key", tls.stranger_key, folder.Data()}).code,
            2);
}

}  // namespace
}  // namespace quelta::test
