// The catalogue script get_model.asp: record lines, model matching, OS selection, escaping.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QString>
#include <QTextDocument>

#include "tests/support/fwserver_runner.h"
#include "tests/tools/fwserver/data_folder.h"

namespace quelta::test {
namespace {

const char kSep = '\x0F';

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
  void SetUp() override {
    folder_.Write("catalog.ini", kCatalog);
    server_ = std::make_unique<Fw_Server>(folder_.Data(), std::vector<std::string>{"--db", folder_.Db()});
    ASSERT_TRUE(server_->Started());
  }
  // The page for a query, and its records as the agent sees them: the visible text's lines.
  std::vector<std::string> Records(const std::string& query) {
    httplib::Client client(server_->Base_Url());
    auto res = client.Get(("/corvell/get_model.asp?" + query).c_str());
    if (!res) return {"<no reply>"};
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
    page_ = res->body;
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
  ASSERT_EQ(lines.size(), 1u);
  std::string expected = std::string("model=QD-2080") + kSep + "ver=1.05" + kSep + "verfield=1.02,1.03" +
                         kSep + "filepar=/s  /v=2" + kSep +
                         "eng=Fixes <reading> & \"writing\"$$$second line" + kSep + "kor=읽기 오류 수정";
  EXPECT_EQ(lines[0], expected);
  // The page's text starts with the record: nothing before "model=".
  EXPECT_NE(page_.find("<body>model=QD-2080"), std::string::npos);
}

TEST_F(Fwserver_Catalog, EscapesHtmlInValues) {
  Records("model1=QD-2080&uos=XP");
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    std::vector<std::string> models;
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uos);
    EXPECT_EQ(Records("model1=QD-4120&uos=" + c.uos), c.lines);
  }
  // A record without an os key is for every OS.
  EXPECT_EQ(Records("model1=QD-2080&uos=ME").size(), 1u);
}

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

}  // namespace
}  // namespace quelta::test
