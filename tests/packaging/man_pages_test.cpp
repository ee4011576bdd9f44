// Each program's man page against the program itself: every option its --help names is in
// the page.
#include <gtest/gtest.h>

#include <QProcess>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "tests/support/sandbox.h"

namespace fs = std::filesystem;

namespace quelta {
namespace {

const std::string kManDir = std::string(QUELTA_PACKAGING_DIR) + "/man/";

// Roff as it reads: "\-" as "-", font changes and zero-width marks dropped.
std::string Roff_Text(std::string text) {
  text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
  return std::regex_replace(text, std::regex(R"(\\&)"), "");
}
std::string Page_Text(const std::string& page) { return Roff_Text(test::Read_File(kManDir + page + ".1")); }

// Every "--word" of a text.
std::set<std::string> Options_In(const std::string& text) {
  std::set<std::string> options;
  const std::regex option(R"(--[a-z0-9][a-z0-9-]*)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
    options.insert(it->str());
  return options;
}

// Whether the page names the option as a whole word: "--max-connections" is not named by
// "--max-connections-per-client" alone.
bool Page_Names(const std::string& page_text, const std::string& option) {
  return std::regex_search(page_text, std::regex(option + "([^a-z0-9-]|$)"));
}

TEST(ManPages, AnOptionIsFoundAsTheReaderSeesIt) {
  struct Case {
    const char* roff;
    const char* option;
    bool named;
  } cases[] = {
      {".BI \\-\\-threads \" n\"", "--threads", true},
      {"[\\fB\\-\\-work\\fR \\fIfolder\\fR]", "--work", true},
      {".BR \\-\\-publish :", "--publish", true},
      {".BI \\-\\-max\\-connections\\-per\\-client \" n\"", "--max-connections", false},
      {"\\-\\-portable", "--port", false},
      {"\\-port", "--port", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Page_Names(Roff_Text(c.roff), c.option), c.named) << c.roff;
  EXPECT_EQ(Options_In("  --listen ADDR:PORT  listen (e.g. [::1]:8080)\n  --max-age N  --help"),
            (std::set<std::string>{"--listen", "--max-age", "--help"}));
}

TEST(ManPages, EveryOptionOfAProgramsHelpIsInItsPage) {
  struct Program {
    const char* name;
    const char* left_out;  // why the program is not asked for its help, or nullptr
  } programs[] = {
      {"fwserver", nullptr},
      {"corvell", nullptr},
      {"quelta-setup",
       nullptr},  // has no --help of its own: prints its usage for it, as for any unknown argument
      {"pellix", "no --help: a window program the agent starts with a settings file's name"},
      {"norrid", "no --help: it takes no arguments and opens the consent dialog"},
      {"drvprobe", "no --help: it takes no arguments and writes the drive list"},
      {"privtest", "no --help: it takes no arguments and writes its answer into the settings"},
      {"flashrun", "no --help: it would go on to install a package"},
      {"swaptool", "no --help: its one argument is auto, anything else gets its one usage line"},
  };
  std::set<std::string> listed;
  test::Sandbox box;  // whatever a program writes goes there
  for (const Program& p : programs) {
    SCOPED_TRACE(p.name);
    listed.insert(p.name);
    ASSERT_TRUE(fs::exists(kManDir + p.name + ".1"));
    if (p.left_out) continue;
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.setWorkingDirectory(QString::fromStdString(box.Root()));
    run.start(QString::fromStdString(test::Bin_Dir() + "/" + p.name), {"--help"});
    ASSERT_TRUE(run.waitForFinished(20000));
    ASSERT_EQ(run.exitStatus(), QProcess::NormalExit);
    const std::string help = run.readAll().toStdString();
    const std::set<std::string> options = Options_In(help);
    ASSERT_GE(options.size(), 3u) << help;  // the help was read, not an error message
    const std::string page = Page_Text(p.name);
    for (const std::string& option : options)
      EXPECT_TRUE(Page_Names(page, option)) << option << " is not in the page";
  }
  // A page of a program the table does not know would go unchecked.
  for (const auto& entry : fs::directory_iterator(kManDir))
    EXPECT_TRUE(listed.count(entry.path().stem().string())) << entry.path();
}

}  // namespace
}  // namespace quelta
