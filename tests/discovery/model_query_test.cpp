/*
 * Tests of the model catalogue query: Page_Visible_Text turns a reply body into visible lines
 * joined by CRLF, and Model_Query_Job sends the drive models, the OS and a stored bucket number to
 * a reference server or a scripted Reply_Server. It saves the reply's text to norrid.dat in the
 * install folder, asking a second time when the first reply holds no record. Pc_Bucket keeps or
 * redraws the 0..99 bucket in the settings, and signed replies are checked against installed keys,
 * freshness and the newest version taken. The fixture fills a drive inventory from a raw
 * MODEL=/VER= listing, and each test sets the site address before Query runs one job to its end.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "common/activity_log.h"
#include "shell/agent_state.h"
#include "platform/clock.h"
#include "common/settings.h"
#include "common/signed_reply.h"
#include "discovery/drive_inventory.h"
#include "discovery/model_query.h"
#include "discovery/page_text.h"
#include "platform/profile.h"
#include "tests/support/job_waits.h"
#include "tests/support/fwserver_runner.h"
#include "tests/support/reply_server.h"
#include "tests/support/eventually.h"
#include "tests/support/sandbox.h"
#include "tests/support/signing.h"

namespace quelta {
namespace {

using test::Reply_Server;

// Content type for most scripted replies; the charset part is UTF-8, so no conversion is expected.
const char* kHtml = "text/html; charset=utf-8";

// One catalogue query, run to its end.
void Query_Run(const Program_Context& ctx, const std::string& site, Os_Code os,
               const Drive_Inventory& drives) {
  // The job lives on this stack frame, so the wait below must end before the helper returns.
  Model_Query_Job job(ctx, site, os, drives);
  bool done = false;
  // Connected before Start so that a job which finishes at once still sets the flag.
  QObject::connect(&job, &Model_Query_Job::finished, [&done] { done = true; });
  job.Start();
  // A failed assertion here returns only from this helper; the calling test goes on and fails on
  // the saved file as well.
  ASSERT_TRUE(test::Eventually([&done] { return done; }, 70000));
}

class ModelQueryTest : public ::testing::Test {
 protected:
  Drive_Inventory drives;
  Agent_State& Agent() { return agent; }
  // Every query in the fixture uses the sandbox context, the agent's site and OS, and the
  // inventory that Drives filled.
  void Query() { Query_Run(box.Ctx(), agent.site_address, agent.os_code, drives); }
  Agent_State agent;
  void SetUp() override {
    drives = Drive_Inventory{};
    // Every test starts as XP, which is why each expected target ends its OS part with uos=XP.
    Agent().os_code = Os_Code::Os_XP;
  }
  void Drives(const std::string& raw) {
    // The listing is written to install/dummy1.txt and parsed into drives; each MODEL= line later
    // becomes one modelN parameter of the query.
    Odd_Info_Read(box.Ctx(), drives, box.Write("install/dummy1.txt", raw));
  }
  // The query stores its result in norrid.dat under the install folder; the tests compare the
  // whole file.
  std::string Saved() const { return test::Read_File(box.Install() + "norrid.dat"); }
  test::Sandbox box;
};

TEST(PageTextTest, VisibleTextWithLineBreaksBetweenRecords) {
  struct Case {
    const char* name;
    std::string body;
    std::string type;
    std::string text;
  };
  // The cases show the following rules: br and block tags become CRLF, and entities are decoded.
  // The 0x0F byte is kept, while title and script text are dropped. Plain text has its line
  // endings made CRLF and trailing blank lines removed, and it keeps its markup. Without a type, a
  // body starting with html is read as HTML. A charset from the header or a meta tag is converted
  // to UTF-8, and an unknown one leaves the bytes as they are.
  const Case cases[] = {
      {"br",
       "<html><body>model=A\x0F"
       "x=1&amp;2<br>\r\nmodel=B</body></html>\r\n",
       kHtml, "model=A\x0Fx=1&2\r\nmodel=B"},
      {"blocks", "<p>a</p><p>b</p><div>c</div>", "text/html", "a\r\nb\r\nc"},
      {"title and script hidden",
       "<html><head><title>T</title><script>x=1</script></head>"
       "<body>404 Not Found</body></html>",
       kHtml, "404 Not Found"},
      {"empty page", "<html><body></body></html>\r\n", kHtml, ""},
      {"plain text", "a\nb\r\nc\rd\r\n\r\n", "text/plain", "a\r\nb\r\nc\r\nd"},
      {"plain text keeps markup", "model=<b>", "text/plain", "model=<b>"},
      {"no type, looks like HTML", "<html><body>x<br>y</body></html>", "", "x\r\ny"},
      {"no type, plain", "x\ny", "", "x\r\ny"},
      {"header charset", "\xC7\xD1 caf\xE9", "text/plain; charset=\"ISO-8859-1\"",
       "\xC3\x87\xC3\x91 caf\xC3\xA9"},
      {"header charset EUC-KR", "<p>\xC7\xD1</p>", "text/html;charset=euc-kr", "\xED\x95\x9C"},
      {"meta charset",
       "<html><head><meta http-equiv=\"Content-Type\" "
       "content=\"text/html; charset=euc-kr\"></head><body>\xC7\xD1</body></html>",
       "text/html", "\xED\x95\x9C"},
      {"unknown charset falls back to UTF-8", "\xED\x95\x9C", "text/plain; charset=x-none", "\xED\x95\x9C"},
  };
  // The case name labels a failing comparison, since all cases share one loop.
  for (const auto& c : cases) EXPECT_EQ(Page_Visible_Text(c.body, c.type), c.text) << c.name;
}

TEST_F(ModelQueryTest, CatalogFromTheUpdateServer) {
  // Two drives match here: QD-2080 is served r1, and QD 3&x has two records, r2 and r3.
  box.Write("server/catalog.ini",
            "[r1]\nmodel=QD-2080\nver=1.05\nverfield=0\nfilename=qd.bin\n"
            "[r2]\nmodel=QD 3&x\nver=2.00\nos=xp\n"
            "[r3]\nmodel=QD 3&x\nver=9.99\n");
  test::Fw_Server server(box.Path("server"));
  ASSERT_TRUE(server.Started());
  Agent().site_address = server.Base_Url();
  // Both drives report 1.00, so the catalogue is not filtered by version on this side.
  Drives("MODEL=QD-2080\r\nVER=1.00\r\nMODEL=QD 3&x\r\nVER=1.00\r\n");
  // A stale file is put in place first, so the check below shows that the file is replaced, not
  // appended to.
  box.Write("install/norrid.dat", "old");
  Query();
  // Fields of one record are joined by 0x0F and records end in CRLF. r2 is saved without its os
  // key, and r3 for the same model does not appear.
  EXPECT_EQ(Saved(),
            "model=QD-2080\x0Fver=1.05\x0Fverfield=0\x0F"
            "filename=qd.bin\r\n"
            "model=QD 3&x\x0Fver=2.00\r\n");
}

TEST_F(ModelQueryTest, ErrorPageIsSavedAfterTheRetry) {
  box.Write("server/catalog.ini", "[r1]\nmodel=A\nver=1\n");
  // The server answers 404 for the catalogue path, so both tries get the error page and the second
  // one's visible text is what gets saved.
  test::Fw_Server server(box.Path("server"), {"--status", "/corvell/get_model.asp=404"});
  ASSERT_TRUE(server.Started());
  Agent().site_address = server.Base_Url();
  Query();
  EXPECT_EQ(Saved(), "404 Not Found\r\n");
}

TEST_F(ModelQueryTest, QueryCarriesModelsAndOsEscaped) {
  Reply_Server server({{200, kHtml, "<body>Model=A\x0Fver=1</body>"}});
  Agent().site_address = server.Base_Url();
  // The second model has non-ASCII bytes and reserved characters, to check escaping byte by byte.
  Drives("MODEL=QD 3&x\r\nMODEL=\xC3\x84/\xC3\xBC?#+%\r\n");
  // A stored bucket of 37 makes the u_bucket value predictable.
  ASSERT_TRUE(Setting_Write(box.Ctx(), setting::userinfo_bucket, "37").ok);
  Query();
  ASSERT_EQ(server.Targets().size(), 1u);  // mixed case "Model=" counts at the first try
  // Spaces become %20 and & becomes %26, and the UTF-8 bytes are percent-escaped one by one. Slots
  // 3 to 5 are sent empty, because only two drives exist.
  EXPECT_EQ(server.Targets()[0],
            "/corvell/get_model.asp?model1=QD%203%26x&model2=%C3%84%2F%C3%BC%3F%23%2B%25"
            "&model3=&model4=&model5=&uos=XP&u_bucket=37");
  EXPECT_EQ(Saved(), "Model=A\x0Fver=1\r\n");
}

TEST_F(ModelQueryTest, BucketIsKeptOrDrawnAgainWhenTheStoredOneIsNoNumber0To99) {
  struct Case {
    const char* stored;
    int kept;  // -1: drawn again
  };
  // Per the cases, 0..99 is kept, and surrounding spaces are trimmed, so " 7 " gives 7. An empty
  // value, one out of range, a sign, trailing letters, an exponent or a number too large for int
  // is drawn again.
  const Case cases[] = {{"0", 0},    {"1", 1},   {"42", 42}, {"99", 99},  {" 7 ", 7}, {"", -1},
                        {"100", -1}, {"-1", -1}, {"4x", -1}, {"1e1", -1}, {"+5", -1}, {"999999999999", -1}};
  for (const auto& c : cases) {
    ASSERT_TRUE(Setting_Write(box.Ctx(), setting::userinfo_bucket, c.stored).ok);
    const int bucket = Pc_Bucket(box.Ctx());
    if (c.kept >= 0) {
      EXPECT_EQ(bucket, c.kept) << c.stored;
    } else {
      EXPECT_GE(bucket, 0) << c.stored;
      EXPECT_LE(bucket, 99) << c.stored;
    }
    // Whatever was drawn is what the settings file holds from now on.
    EXPECT_EQ(Setting_Read(box.Ctx(), setting::userinfo_bucket),
              c.kept >= 0 ? Trim(c.stored) : std::to_string(bucket))
        << c.stored;
    // A second call must return the same number, which shows that the stored value is now read,
    // not redrawn.
    EXPECT_EQ(Pc_Bucket(box.Ctx()), bucket) << c.stored;
  }
}

TEST_F(ModelQueryTest, FreshBucketsCoverEveryNumber0To99) {
  // 3000 draws miss one of 100 numbers with a chance of about 1e-11: a source that is
  // not uniform over 0..99 (a bound of 99, a fixed seed) shows here.
  std::vector<int> seen(100, 0);
  for (int i = 0; i < 3000; ++i) {
    // Clearing the setting before each call forces a fresh draw every time.
    ASSERT_TRUE(Setting_Write(box.Ctx(), setting::userinfo_bucket, "").ok);
    const int bucket = Pc_Bucket(box.Ctx());
    ASSERT_GE(bucket, 0);
    ASSERT_LE(bucket, 99);
    ++seen[static_cast<size_t>(bucket)];
  }
  for (int n = 0; n < 100; ++n) EXPECT_GT(seen[static_cast<size_t>(n)], 0) << n;
}

TEST_F(ModelQueryTest, EveryQuerySendsTheSameBucketAcrossRuns) {
  const std::string settings = Settings_File(box.Ctx());
  // This is a precondition: no bucket exists before the first run, so the first query must draw
  // and store one.
  ASSERT_EQ(Setting_Read(box.Ctx(), setting::userinfo_bucket), "");
  std::vector<std::string> targets;
  for (int run = 0; run < 3; ++run) {
    // Each run a new query job, as each start of the agent makes one; only the settings
    // file carries the bucket from one to the next.
    Reply_Server server({{200, kHtml, "model=A"}});
    Agent().site_address = server.Base_Url();
    Query();
    ASSERT_EQ(server.Targets().size(), 1u);
    targets.push_back(server.Targets()[0]);
  }
  // The raw ini file is read directly, bypassing Setting_Read, to confirm that the value really
  // reached the file.
  const std::string kept = Ini_Read(settings, "userinfo", "bucket", kSettingsBuffer);
  ASSERT_FALSE(kept.empty());
  for (const auto& target : targets) {
    // rfind finds the last occurrence; u_bucket is the final parameter, so the rest of the target
    // is the bucket text.
    const size_t mark = target.rfind("&u_bucket=");
    ASSERT_NE(mark, std::string::npos) << target;
    // Adding 10 skips the ten characters of "&u_bucket=".
    EXPECT_EQ(target.substr(mark + 10), kept) << target;
  }
}

TEST_F(ModelQueryTest, ReplyWithoutRecordIsAskedForOnce) {
  struct Case {
    const char* name;
    std::vector<Reply_Server::Reply> replies;
    std::string saved;
  };
  // A first reply counts as having no record when its visible text does not begin with a model=
  // line. This covers an empty page, an error status, a leading space or a line before the record.
  // Whatever the second reply holds is then saved, even when it is empty ("\r\n") or an error
  // page.
  const Case cases[] = {
      {"second reply good",
       {{200, kHtml, "<html><body></body></html>"}, {200, kHtml, "model=B"}},
       "model=B\r\n"},
      {"both empty", {{200, kHtml, "<html><body></body></html>"}}, "\r\n"},
      {"error pages",
       {{500, kHtml, "<body>Oops</body>"}, {503, "text/plain", "Still broken\n"}},
       "Still broken\r\n"},
      {"text before the record",
       {{200, "text/plain", " model=A"}, {200, "text/plain", "x\nmodel=A"}},
       "x\r\nmodel=A\r\n"},
  };
  for (const auto& c : cases) {
    Reply_Server server(c.replies);
    Agent().site_address = server.Base_Url();
    Query();
    auto targets = server.Targets();
    // Exactly two requests are made: a second reply that is also bad does not lead to a third try.
    ASSERT_EQ(targets.size(), 2u) << c.name;
    // The retry repeats the first target byte for byte.
    EXPECT_EQ(targets[0], targets[1]) << c.name;
    EXPECT_EQ(Saved(), c.saved) << c.name;
  }
}

TEST_F(ModelQueryTest, NoAnswerCountsAsEmpty) {
  std::string closed_site;
  {
    // The server is destroyed at the end of this block, leaving a URL that nothing answers.
    Reply_Server gone({{200, kHtml, "model=A"}});
    closed_site = gone.Base_Url();
  }
  Agent().site_address = closed_site;
  // A record from before is put in place; an unanswered query must replace it with an empty line,
  // not keep it.
  box.Write("install/norrid.dat", "model=OLD\r\n");
  Query();
  EXPECT_EQ(Saved(), "\r\n");

  box.Write("server/catalog.ini", "");
  // The server waits 60000 before replying, far beyond the 300 bound given to the fetch below, so
  // the fetch must end by timing out.
  test::Fw_Server slow(box.Path("server"), {"--delay", "60000"});
  ASSERT_TRUE(slow.Started());
  Page_Fetch page = test::Page_Fetched(box.Ctx(), slow.Base_Url() + "/corvell/get_model.asp?model1=A", 300);
  EXPECT_EQ(page.end, Page_Fetch::End::Failed);
  EXPECT_EQ(page.text, "");
  EXPECT_EQ(page.why, "no reply within 300 ms");
}

TEST_F(ModelQueryTest, HugeReplyIsStoppedAtTheLimitAndLogged) {
  Log_Folder_Make(box.Ctx());
  // A good record comes first, followed by 64 MiB of filler, so the size limit must win over a
  // usable start.
  Reply_Server huge({{200, kHtml, "model=A\x0Fver=1\r\n" + std::string(64 << 20, 'x')}});
  Page_Fetch page = test::Page_Fetched(box.Ctx(), huge.Base_Url() + "/corvell/get_model.asp");
  EXPECT_EQ(page.end, Page_Fetch::End::Too_Large);
  EXPECT_EQ(page.text, "");
  // taken counts the bytes read; passing the limit shows that the reading went on up to it.
  EXPECT_GT(page.taken, kPageMaxBytes);
  EXPECT_LT(page.taken, kPageMaxBytes + (1 << 20));  // read while it arrived, not after

  Agent().site_address = huge.Base_Url();
  box.Write("install/norrid.dat", "model=OLD\r\n");
  Query();
  // An oversized reply counts as no answer on both tries, so only the empty line is saved.
  EXPECT_EQ(Saved(), "\r\n");
  const std::string line =
      "model query error = reply larger than " + std::to_string(kPageMaxBytes) + " bytes\r\n";
  const std::string log = test::Read_File(Log_File_Path(box.Ctx(), box.Ctx().Now()));
  EXPECT_NE(log.find(line + line), std::string::npos);  // asked twice, both times too large
}

TEST_F(ModelQueryTest, WriteFileReplacesReadOnlyFile) {
  // The old text is longer than the new, so any leftover tail would show in the result.
  std::string path = box.Write("install/x.dat", "old text that is longer");
  std::filesystem::permissions(path, std::filesystem::perms::owner_read);
  EXPECT_TRUE(Write_File(box.Ctx(), path, "new"));
  // Write_File ends the text with CRLF and replaces the file even though it was read-only.
  EXPECT_EQ(test::Read_File(path), "new\r\n");
}

// Each way a catalogue reply can fail its signature, with the maker's key installed
// (refused: no catalogue, one log line per reply) and without one (accepted as it stands).
TEST_F(ModelQueryTest, SignedCatalogueIsCheckedAgainstTheInstalledKeys) {
  const Key_Pair maker = Key_Pair_Make(), stranger = Key_Pair_Make();
  Drives("MODEL=QD 3&x\r\n");
  // This is the target the job must send: one drive, empty slots 2 to 5, XP, and the bucket 5
  // stored for each sandbox below.
  const std::string target =
      "/corvell/get_model.asp?model1=QD%203%26x&model2=&model3=&model4=&model5=&uos=XP&u_bucket=5";
  const std::string body = "<body>model=QD 3&amp;x\x0Fver=2.00</body>";
  // The signature covers the target, the body and a freshness value, so any change to one of them
  // must break it.
  const std::string good = Signature_Text(maker.secret_key, target, body, test::Fresh_Now());
  std::string bent = good;
  // The fifth byte from the end is toggled between A and B, so the text always differs from the
  // good one.
  char& in_signature = bent[bent.size() - 5];
  in_signature = in_signature == 'A' ? 'B' : 'A';
  struct Case {
    const char* name;
    std::string body;
    std::map<std::string, std::string> headers;
    const char* why;  // "" when a key holder accepts it
  };
  const std::vector<Case> cases = {
      {"signed by the maker", body, {{kSignatureHeader, good}}, ""},
      {"one byte of the body altered",
       "<body>model=QD 3&amp;x\x0Fver=2.01</body>",
       {{kSignatureHeader, good}},
       "signature not from an installed key"},
      {"signature altered", body, {{kSignatureHeader, bent}}, "signature not from an installed key"},
      {"signed by another key",
       body,
       {{kSignatureHeader, Signature_Text(stranger.secret_key, target, body, test::Fresh_Now())}},
       "signature not from an installed key"},
      {"signed for another query",
       body,
       {{kSignatureHeader,
         Signature_Text(maker.secret_key, "/corvell/get_model.asp?model1=QD-9", body, test::Fresh_Now())}},
       "signature not from an installed key"},
      {"no signature header", body, {}, "no signature"},
      {"signature not base64", body, {{kSignatureHeader, "%%%"}}, "signature unreadable"},
  };
  for (const Case& c : cases) {
    // Each case runs twice: without a key any reply is taken as it stands, and with the maker's
    // key only the first case is taken.
    for (const bool key_installed : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (key_installed ? ", key installed" : ", no key"));
      // A new sandbox for every pass keeps keys, the bucket, the log and norrid.dat from leaking
      // between passes; only the fixture's inventory is shared.
      test::Sandbox world;
      Log_Folder_Make(world.Ctx());
      ASSERT_TRUE(Setting_Write(world.Ctx(), setting::userinfo_bucket, "5").ok);
      if (key_installed) test::Trusted_Keys_Write(world, {maker});
      Reply_Server server({{200, kHtml, c.body, c.headers}});
      Query_Run(world.Ctx(), server.Base_Url(), Os_Code::Os_XP, drives);
      ASSERT_EQ(server.Targets().front(), target);
      const std::string saved = test::Read_File(world.Install() + "norrid.dat");
      const std::string log = test::Read_File(Log_File_Path(world.Ctx(), world.Ctx().Now()));
      // A refusal is expected only when a key is installed and the case names a cause.
      if (key_installed && *c.why) {
        EXPECT_FALSE(std::filesystem::exists(world.Install() + "norrid.dat"));  // no reply: nothing written
        EXPECT_EQ(server.Targets().size(), 2u);  // no catalogue: asked once more, as for any non-reply
        EXPECT_NE(log.find(std::string("signature refused = ") + c.why + ", " + target + "\r\n"),
                  std::string::npos)
            << log;
      } else {
        // An accepted reply is saved exactly as an unsigned one would be: its visible text plus
        // CRLF.
        EXPECT_EQ(saved, Page_Visible_Text(c.body, kHtml) + "\r\n");
        EXPECT_EQ(log.find("signature refused"), std::string::npos);
      }
    }
  }
}

// The reference server signs what the programs check: the same target bytes on both sides,
// escaped models included. A rollover: while both keys are installed either is accepted, a
// third never; once the old one is dropped only the new one is.
TEST_F(ModelQueryTest, CatalogueSignedByTheServerPassesAndAThirdKeyDoesNot) {
  const Key_Pair old_key = Key_Pair_Make(), new_key = Key_Pair_Make(), third = Key_Pair_Make();
  // The model has a slash and non-ASCII bytes, so the server's escaping of the target and the
  // job's escaping must agree exactly.
  box.Write("server/catalog.ini", "[r1]\nmodel=QD 3&x/\xC3\x84\nver=2.00\n");
  Drives("MODEL=QD 3&x/\xC3\x84\r\n");
  Log_Folder_Make(box.Ctx());
  struct Case {
    std::vector<Key_Pair> installed;
    Key_Pair signer;
    bool accepted;
  };
  const Case cases[] = {{{old_key, new_key}, old_key, true},
                        {{old_key, new_key}, new_key, true},
                        {{old_key, new_key}, third, false},
                        {{new_key}, new_key, true},
                        {{new_key}, old_key, false}};
  for (const Case& c : cases) {
    // Each case rewrites the installed key list, which models a rollover and then the old key
    // being dropped.
    test::Trusted_Keys_Write(box, c.installed);
    // Removing the file means a refused case cannot find the previous case's catalogue still on
    // disk.
    std::filesystem::remove(box.Install() + "norrid.dat");
    // The server signs with the secret key that this case's signer writes out.
    test::Fw_Server server(box.Path("server"), {"--sign-key", test::Sign_Key_Write(box, c.signer)});
    ASSERT_TRUE(server.Started());
    Agent().site_address = server.Base_Url();
    Query();
    EXPECT_EQ(Saved(), c.accepted ? "model=QD 3&x/\xC3\x84\x0Fver=2.00\r\n" : "")
        << test::Read_File(Log_File_Path(box.Ctx(), box.Ctx().Now()));
    // The signer's key file is removed so that the next case starts with none.
    std::filesystem::remove(box.Path("keys/secret.key"));
  }
}

// A sealed catalogue must be fresh and never older than one taken before: the version of the
// newest taken is kept in the settings, an older or expired reply is no reply (the catalogue
// taken before stays), and the log names the cause, for an expired one the clock.
TEST_F(ModelQueryTest, SealedCatalogueExpiresAndNeverGoesBack) {
  const Key_Pair server_key = Key_Pair_Make();
  test::Trusted_Keys_Write(box, {server_key});
  Log_Folder_Make(box.Ctx());
  Drives("MODEL=QD-1\r\n");
  // Bucket 12 is stored so that the job's target equals the one signed below.
  ASSERT_TRUE(Setting_Write(box.Ctx(), setting::userinfo_bucket, "12").ok);
  const std::string target =
      "/corvell/get_model.asp?model1=QD-1&model2=&model3=&model4=&model5=&uos=XP&u_bucket=12";
  // The sandbox clock converted to whole seconds since the epoch, the unit of the freshness
  // values.
  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(box.Ctx().Now().time_since_epoch()).count();
  constexpr int64_t kDay = 86400;
  struct Case {
    const char* name;
    std::string version_line;  // in the body
    Freshness fresh;
    int64_t clock_moved;  // seconds the computer's clock is ahead
    const char* why;      // "" when taken
    const char* saved;    // the version line norrid.dat holds afterwards
  };
  // The third freshness value is the version: 50 is taken, then 60. The replay with 50 is older
  // than 60 and is refused, so ver=1.05 stays. A second 60 is taken, since an equal version is not
  // older. 70 with the clock 30 days past the 7-day window expires, so the stored version ends at
  // 60.
  const Case cases[] = {
      {"first", "ver=1.00", {now, now + 7 * kDay, 50}, 0, "", "ver=1.00"},
      {"newer", "ver=1.05", {now, now + 7 * kDay, 60}, 0, "", "ver=1.05"},
      {"last week's replayed",
       "ver=1.00",
       {now - 6 * kDay, now + kDay, 50},
       0,
       "older than the accepted version 60: version 50",
       "ver=1.05"},
      {"the same version again", "ver=1.06", {now, now + 7 * kDay, 60}, 0, "", "ver=1.06"},
      {"clock a month ahead", "ver=1.07", {now, now + 7 * kDay, 70}, 30 * kDay, "expired ", "ver=1.06"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto moved = box.Ctx().Now() + std::chrono::seconds(c.clock_moved);
    Program_Context& ctx = box.Ctx();
    // For this run the job sees a clock moved by clock_moved seconds.
    ctx.clock = [moved] { return moved; };
    const std::string body = "<body>model=QD-1\x0F" + c.version_line + "</body>";
    Reply_Server server(
        {{200,
          kHtml,
          body,
          {{kSignatureHeader, Signature_Text(server_key.secret_key, target, body, c.fresh)}}}});
    // The log is read before the run so that only the lines this run adds are searched.
    const std::string log_before = test::Read_File(Log_File_Path(ctx, ctx.Now()));
    Query_Run(ctx, server.Base_Url(), Os_Code::Os_XP, drives);
    // The clock is reset so that later reads of the sandbox use the real time again.
    ctx.clock = nullptr;
    // The log file is taken for the moved time, the time at which this run wrote it.
    const std::string log = test::Read_File(Log_File_Path(ctx, moved)).substr(log_before.size());
    EXPECT_EQ(Saved(), "model=QD-1\x0F" + std::string(c.saved) + "\r\n");
    if (*c.why) {
      EXPECT_NE(log.find(std::string("signature refused = ") + c.why), std::string::npos) << log;
      if (c.clock_moved) {
        EXPECT_NE(log.find("clock"), std::string::npos) << log;
      }
    } else {
      EXPECT_EQ(log.find("signature refused"), std::string::npos) << log;
    }
  }
  EXPECT_EQ(Setting_Read(box.Ctx(), "signed", "catalog"), "60");
}

}  // namespace
}  // namespace quelta
