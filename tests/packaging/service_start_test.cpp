// The quelta-server service's start script with the shipped settings, run against the built
// fwserver as systemd runs it (the settings in its environment): an empty setting leaves its
// option out, OPTIONS becomes separate arguments, and the script becomes fwserver, which takes
// SIGTERM itself.
#include <gtest/gtest.h>

#include <QProcess>
#include <csignal>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/eventually.h"
#include "tests/support/sandbox.h"

namespace fs = std::filesystem;

namespace quelta {
namespace {

const std::string kServerDir = std::string(QUELTA_PACKAGING_DIR) + "/server/";

// The settings file as systemd's EnvironmentFile reads it: KEY=VALUE lines, remarks skipped.
std::map<std::string, std::string> Shipped_Settings() {
  std::map<std::string, std::string> settings;
  std::istringstream in(test::Read_File(kServerDir + "quelta-server.default"));
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    settings[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return settings;
}

TEST(ServiceStart, TheShippedSettingsNameEveryOneTheScriptReads) {
  const std::map<std::string, std::string> settings = Shipped_Settings();
  for (const char* key : {"LISTEN", "DATA_FOLDER", "DB", "SIGN_KEY", "TLS_CERT", "TLS_KEY", "OPTIONS"}) {
    EXPECT_TRUE(settings.count(key)) << key;
    EXPECT_NE(test::Read_File(kServerDir + "fwserver-service").find(std::string("$") + key),
              std::string::npos)
        << key;
  }
}

TEST(ServiceStart, EmptySettingsAreLeftOutAndTheRestReachesFwserver) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> settings;  // over the shipped ones
    bool serves;
    const char* said;  // in what fwserver printed
  } cases[] = {
      {"the shipped settings on a free port", {{"LISTEN", "127.0.0.1:0"}}, true, "on http://127.0.0.1:"},
      {"empty LISTEN: fwserver's own address", {{"LISTEN", ""}}, true, "on http://127.0.0.1:"},
      {"empty DB: the store in the data folder", {{"LISTEN", ""}, {"DB", ""}}, true, "on http://"},
      {"OPTIONS as separate arguments",
       {{"LISTEN", ""}, {"OPTIONS", "--threads 2  --max-age 7"}},
       true,
       "on http://"},
      {"OPTIONS reach fwserver",
       {{"LISTEN", ""}, {"OPTIONS", "--threads 0"}},
       false,
       "--threads needs 1 to 256"},
      {"a certificate without its key",
       {{"LISTEN", ""}, {"TLS_CERT", "/nowhere/cert.pem"}},
       false,
       "--tls-cert and --tls-key go together"},
      {"a LISTEN that is set goes as it is", {{"LISTEN", "localhost:1"}}, false, "--listen needs ADDR:PORT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::Sandbox box;
    const std::string data = box.Path("data folder");
    fs::create_directories(data);
    std::map<std::string, std::string> settings = Shipped_Settings();
    settings["DATA_FOLDER"] = data;
    settings["DB"] = box.Path("store/reports.sqlite");
    fs::create_directories(box.Path("store"));
    for (const auto& [key, value] : c.settings) settings[key] = value;

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [key, value] : settings)
      env.insert(QString::fromStdString(key), QString::fromStdString(value));
    env.insert("FWSERVER", QString::fromStdString(test::Bin_Dir() + "/fwserver"));
    QProcess server;
    server.setProcessEnvironment(env);
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(QString::fromStdString(kServerDir + "fwserver-service"), {});
    ASSERT_TRUE(server.waitForStarted(10000));
    std::string said;
    test::Eventually(
        [&] {
          said += server.readAll().toStdString();
          return said.find(c.said) != std::string::npos || server.state() == QProcess::NotRunning;
        },
        20000);
    said += server.readAll().toStdString();
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    if (!c.serves) {
      // It may have ended while the wait above ran the events.
      if (server.state() != QProcess::NotRunning) {
        ASSERT_TRUE(server.waitForFinished(10000));
      }
      EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
      EXPECT_EQ(server.exitCode(), 2) << said;
      continue;
    }
    EXPECT_NE(said.find("port="), std::string::npos) << said;
    const std::string store =
        c.settings.count("DB") ? data + "/reports.sqlite" : box.Path("store/reports.sqlite");
    EXPECT_TRUE(fs::exists(store)) << store;
    // The script's own process is fwserver now: the service's SIGTERM ends it cleanly.
    ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
    ASSERT_TRUE(server.waitForFinished(20000));
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);
    EXPECT_NE((said + server.readAll().toStdString()).find("fwserver: ended"), std::string::npos);
  }
}

}  // namespace
}  // namespace quelta
