// The catalogue script get_model.asp: record lines, model matching, OS selection, escaping;
// the catalogue held in memory and swapped whole when its file changes; ETag and 304.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QString>
#include <QTextDocument>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "tests/support/eventually.h"
#include "tests/support/fwserver_runner.h"
#include "tests/support/sandbox.h"
#include "tests/tools/fwserver/data_folder.h"

namespace quelta::test {
namespace {

// Separator the page puts between the key=value fields of one record line; the tests split lines
// on it and build their expected lines with it.
const char kSep = '\x0F';

// QD-2080 has no os key, so its record serves any OS. The two QD-4120 sections differ only in os
// and ver, so the uos value picks one of them. The eng value holds HTML specials to check
// escaping, and "$$$" to check that it passes through. The last section has no model key.
const char* kCatalog = R"(; test catalogue
[QD-2080]
ver=1.05
model=QD-2080
verfield=1.02,1.03
filepar=/s  /v=2
eng=Fixes <reading> & "writing"$$$second line
kor=읽기 오류 수정

[QD-4120 for XP and 2000]
model=QD-4120
os=XP, 2K
ver=2.10

[QD-4120 for Vista]
model=QD-4120
os=vista
ver=2.20

[no model here]
ver=9.99
)";

class Fwserver_Catalog : public ::testing::Test {
 protected:
  // Each test gets a fresh data folder holding kCatalog and its own server, with the database
  // outside the served tree; the ASSERT ends the test at once if the server did not start.
  void SetUp() override {
    folder_.Write("catalog.ini", kCatalog);
    server_ = std::make_unique<Fw_Server>(folder_.Data(), std::vector<std::string>{"--db", folder_.Db()});
    ASSERT_TRUE(server_->Started());
  }
  // The page for a query, and its records as the agent sees them: the visible text's lines.
  std::vector<std::string> Records(const std::string& query) {
    // A new client for each call. A failed connection gives the single line "<no reply>", so
    // comparisons fail visibly instead of reading a null result.
    httplib::Client client(server_->Base_Url());
    auto res = client.Get(("/corvell/get_model.asp?" + query).c_str());
    if (!res) return {"<no reply>"};
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
    // The raw body is kept in page_ so tests can check markup that the plain-text view hides, such
    // as entities and the text right after <body>.
    page_ = res->body;
    // QTextDocument reads the HTML as a browser would: entities decode back to their characters
    // and each <br> between records becomes a line break, so each non-empty line of the text is
    // one record.
    QTextDocument doc;
    doc.setHtml(QString::fromStdString(page_));
    std::vector<std::string> lines;
    for (const QString& line : doc.toPlainText().split('\n'))
      if (!line.isEmpty()) lines.push_back(line.toStdString());
    return lines;
  }
  Data_Folder folder_;
  std::unique_ptr<Fw_Server> server_;
  std::string page_;
};

TEST_F(Fwserver_Catalog, SendsRecordLinesModelFirstInFileOrder) {
  auto lines = Records("model1=QD-2080&model2=&model3=&model4=&model5=&uos=XP");
  // One line only: the four empty model slots match nothing.
  ASSERT_EQ(lines.size(), 1u);
  // model comes first even though ver is first in the section; the other keys then follow in file
  // order, and the double space in filepar and the "$$$" come through unchanged.
  std::string expected = std::string("model=QD-2080") + kSep + "ver=1.05" + kSep + "verfield=1.02,1.03" +
                         kSep + "filepar=/s  /v=2" + kSep +
                         "eng=Fixes <reading> & \"writing\"$$$second line" + kSep + "kor=읽기 오류 수정";
  EXPECT_EQ(lines[0], expected);
  // The page's text starts with the record: nothing before "model=".
  EXPECT_NE(page_.find("<body>model=QD-2080"), std::string::npos);
}

TEST_F(Fwserver_Catalog, EscapesHtmlInValues) {
  Records("model1=QD-2080&uos=XP");
  // In the raw page <, >, & and " appear as entities; Records decoded them again, which is why the
  // comparison above could use the plain characters.
  EXPECT_NE(page_.find("eng=Fixes &lt;reading&gt; &amp; &quot;writing&quot;"), std::string::npos);
  EXPECT_EQ(page_.find("<reading>"), std::string::npos);
}

TEST_F(Fwserver_Catalog, MatchesModelsOnceInAskedOrder) {
  struct Case {
    std::string query;
    std::vector<std::string> models;  // the model field of each line, in order
  } cases[] = {
      {"model1=QD-4120&model2=QD-2080&uos=XP", {"QD-4120", "QD-2080"}},
      {"model1=qd-2080&model2=QD-2080&model3=Qd-2080&uos=XP", {"QD-2080"}},  // any case, once
      {"model1=QD%2D2080&uos=XP", {"QD-2080"}},                              // percent-encoded
      {"model1=UNKNOWN&model2=&model3=QD-2080&uos=XP", {"QD-2080"}},
      {"model1=UNKNOWN&uos=XP", {}},
      {"model1=QD-2080X&model2=QD-208&uos=XP", {}},  // exact names only
      {"model1=&model2=&model3=&model4=&model5=&uos=XP", {}},
      {"", {}},
  };
  // The first case shows that output follows the asked order, not file order. The second shows
  // that matching ignores case, that a model is sent once however often it is asked, and that it
  // comes back spelled as in the catalogue. An empty query gives nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    std::vector<std::string> models;
    // The model value is the first field, up to kSep, without the 6 characters of "model="; for
    // example "model=QD-2080" followed by kSep and more fields gives "QD-2080".
    for (const auto& line : Records(c.query)) models.push_back(line.substr(0, line.find(kSep)).substr(6));
    EXPECT_EQ(models, c.models);
  }
}

TEST_F(Fwserver_Catalog, PicksTheRecordForTheOs) {
  struct Case {
    std::string uos;
    std::vector<std::string> lines;
  } cases[] = {
      {"XP", {"model=QD-4120" + std::string(1, kSep) + "ver=2.10"}},
      {"2K", {"model=QD-4120" + std::string(1, kSep) + "ver=2.10"}},
      {"VISTA", {"model=QD-4120" + std::string(1, kSep) + "ver=2.20"}},
      {"ME", {}},  // neither record is for ME
      {"", {}},
  };
  // "XP, 2K" matches either entry of the list, the space after the comma included, and VISTA
  // matches os=vista whatever its case. Those sections hold only model and ver, so the expected
  // line has just those two fields.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uos);
    EXPECT_EQ(Records("model1=QD-4120&uos=" + c.uos), c.lines);
  }
  // A record without an os key is for every OS.
  EXPECT_EQ(Records("model1=QD-2080&uos=ME").size(), 1u);
}

// No catalog.ini is written here: the script still answers 200, but without any record.
TEST(Fwserver_Catalog_File, MissingCatalogueGivesAnEmptyPage) {
  Data_Folder folder;
  Fw_Server server(folder.Data(), {"--db", folder.Db()});
  ASSERT_TRUE(server.Started());
  httplib::Client client(server.Base_Url());
  auto res = client.Get("/corvell/get_model.asp?model1=QD-2080&uos=XP");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body.find("model="), std::string::npos);
}

// A catalogue of n records whose versions are all ver.
std::string Catalogue_Of(int n, const std::string& ver) {
  // Record i is section [ri] with model QD-i, so for n of 200, QD-0 and QD-199 are the first and
  // last records.
  std::string text;
  for (int i = 0; i < n; ++i)
    text += "[r" + std::to_string(i) + "]\nmodel=QD-" + std::to_string(i) + "\nver=" + ver + "\n";
  return text;
}

class Fwserver_Catalog_Service : public ::testing::Test {
 protected:
  // Servers start here rather than in SetUp, so each test picks its catalogue and options. The
  // options are taken by value so "--db" can be appended, and the log path lets Log() read the
  // server's messages.
  void Start(const std::string& catalogue, std::vector<std::string> options = {}) {
    folder_.Write("catalog.ini", catalogue);
    options.insert(options.end(), {"--db", folder_.Db()});
    server_ = std::make_unique<Fw_Server>(folder_.Data(), options, folder_.Root() + "/server.log");
    ASSERT_TRUE(server_->Started());
  }
  httplib::Result Get(const std::string& target, const httplib::Headers& headers = {}) {
    return httplib::Client(server_->Base_Url()).Get(target.c_str(), headers);
  }
  std::string Page(const std::string& query) {
    auto res = Get("/corvell/get_model.asp?" + query);
    // A missing reply or a non-200 status becomes "<no page>", so any comparison with a real page
    // fails.
    return res && res->status == 200 ? res->body : "<no page>";
  }
  std::string Log() const { return Read_File(folder_.Root() + "/server.log"); }
  Data_Folder folder_;
  std::unique_ptr<Fw_Server> server_;
};

TEST_F(Fwserver_Catalog_Service, SwapsAChangedCatalogueWholeWhileQueriesRun) {
  // Asking for the first and the last record means a half-read catalogue would lack QD-199 or mix
  // versions.
  const std::string query = "model1=QD-0&model2=QD-199&uos=XP";
  Start(Catalogue_Of(200, "1.00"));
  const std::string old_page = Page(query);
  ASSERT_NE(old_page.find("ver=1.00"), std::string::npos);
  std::atomic<bool> stop{false};
  std::atomic<int> old_seen{0}, new_seen{0}, other{0};
  // The background thread queries without pause through both changes. Each reply is either exactly
  // the old page, or a 200 page that has QD-199 and no 1.00 version, or anything else. Only the
  // last kind counts as a failure.
  std::thread queries([&] {
    httplib::Client client(server_->Base_Url());
    while (!stop) {
      auto res = client.Get(("/corvell/get_model.asp?" + query).c_str());
      if (res && res->body == old_page) {
        ++old_seen;
      } else if (res && res->status == 200 && res->body.find("ver=1.00") == std::string::npos &&
                 res->body.find("model=QD-199") != std::string::npos) {
        ++new_seen;
      } else {
        ++other;
      }
    }
  });
  // Replaced by a rename, then written in place in two halves, as an editor might.
  const std::string second = Catalogue_Of(200, "2.00"), third = Catalogue_Of(200, "3.00");
  // The new text is written beside the catalogue and renamed over it, so the file is replaced in
  // one step.
  folder_.Write("catalog.ini.new", second);
  std::filesystem::rename(folder_.Data() + "/catalog.ini.new", folder_.Data() + "/catalog.ini");
  // Eventually retries the check until it holds or the limit given as 10000 runs out.
  EXPECT_TRUE(Eventually([&] { return Page(query).find("ver=2.00") != std::string::npos; }, 10000));
  {
    // trunc empties the file at open. The two halves with a pause between them mean the server can
    // see an empty or half-written file while this goes on, and it must still serve whole pages.
    std::ofstream in_place(folder_.Data() + "/catalog.ini", std::ios::binary | std::ios::trunc);
    in_place << third.substr(0, third.size() / 2) << std::flush;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a slow writer
    in_place << third.substr(third.size() / 2);
  }
  EXPECT_TRUE(Eventually([&] { return Page(query).find("ver=3.00") != std::string::npos; }, 10000));
  stop = true;
  queries.join();
  // Seeing both old and new pages shows the thread's queries ran across the swap.
  EXPECT_GT(old_seen, 0);
  EXPECT_GT(new_seen, 0);
  EXPECT_EQ(other, 0);  // never half a catalogue, never an error
}

TEST_F(Fwserver_Catalog_Service, KeepsTheCatalogueInServiceWhenTheNewOneDoesNotParse) {
  Start(Catalogue_Of(2, "1.00"));
  const std::string page = Page("model1=QD-1&uos=XP");
  ASSERT_NE(page.find("ver=1.00"), std::string::npos);
  struct Case {
    std::string name, file, text, why;
  } cases[] = {
      // A signature file that does not parse is refused alike (first, while the catalogue
      // itself is good).
      {"a signature line that is no digest=signature", "catalog.sig", "; signatures\nnot=a signature\n",
       "catalog.sig line 2"},
      {"a line that is no key=value", "catalog.ini", "[a]\nmodel=QD-1\nver=2.00\nthis is not a setting\n",
       "line 4"},
      {"a key before any section", "catalog.ini", "model=QD-1\n[a]\nmodel=QD-1\n", "line 1"},
      {"a section without its ]", "catalog.ini", "[a\nmodel=QD-1\n", "line 1"},
  };
  // Each bad file is left in place for the following cases. The log must quote the case's reason
  // after "not taken, the one in service stays: ".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    folder_.Write(c.file, c.text);
    EXPECT_TRUE(Eventually(
        [&] { return Log().find("not taken, the one in service stays: " + c.why) != std::string::npos; },
        10000));
    // The page must stay the same, byte for byte, as the one from the 1.00 catalogue.
    EXPECT_EQ(Page("model1=QD-1&uos=XP"), page);
    // Emptying the log keeps the next case's Eventually from matching a message left by an earlier
    // case.
    std::filesystem::resize_file(folder_.Root() + "/server.log", 0);
  }
}

TEST_F(Fwserver_Catalog_Service, MetadataRepliesCarryValidatorsAndAnswer304) {
  // These files exist before Start, so the server's first replies already cover them.
  folder_.Write("fwnewau/filever.dat", "1.0.1\r\n");
  folder_.Write("fwnewau/update.dat", "; files\r\n");
  Start(Catalogue_Of(2, "1.00"), {"--max-age", "120"});
  // The same validator checks run for the catalogue page and for two self-update files.
  for (const std::string target :
       {"/corvell/get_model.asp?model1=QD-1&uos=XP", "/fwnewau/filever.dat", "/fwnewau/update.dat"}) {
    SCOPED_TRACE(target);
    auto first = Get(target);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    const std::string etag = first->get_header_value("ETag");
    // A strong tag: it begins and ends with a double quote, with no W/ before it, and has
    // something between the quotes.
    EXPECT_TRUE(etag.size() > 2 && etag.front() == '"' && etag.back() == '"') << etag;  // strong
    EXPECT_EQ(first->get_header_value("Cache-Control"), "max-age=120");
    // If-None-Match holds a list. A match with any of its members gives a 304 with an empty body,
    // and the reply repeats the tag.
    auto again = Get(target, {{"If-None-Match", "\"other\", " + etag}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 304);
    EXPECT_EQ(again->body, "");
    EXPECT_EQ(again->get_header_value("ETag"), etag);
    // A tag that matches nothing brings back the full body, unchanged.
    auto changed = Get(target, {{"If-None-Match", "\"other\""}});
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->status, 200);
    EXPECT_EQ(changed->body, first->body);
  }
  // Another catalogue, another tag; another query, another tag.
  const std::string before = Get("/corvell/get_model.asp?model1=QD-1&uos=XP")->get_header_value("ETag");
  EXPECT_NE(Get("/corvell/get_model.asp?model1=QD-0&uos=XP")->get_header_value("ETag"), before);
  folder_.Write("catalog.ini", Catalogue_Of(2, "2.00"));
  EXPECT_TRUE(Eventually(
      [&] { return Get("/corvell/get_model.asp?model1=QD-1&uos=XP")->get_header_value("ETag") != before; },
      10000));
  // Packages are not metadata: no max-age from here.
  folder_.Write("fwdrv/qd/qd.bin", "package");
  // get_header_value returns "" when the header is absent, so this checks that package replies
  // carry no Cache-Control.
  EXPECT_EQ(Get("/fwdrv/qd/qd.bin")->get_header_value("Cache-Control"), "");
}

}  // namespace
}  // namespace quelta::test
