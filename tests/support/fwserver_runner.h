// Runs the reference update server for a test: fwserver on a free loopback port, serving a
// data folder, stopped with SIGTERM when the object goes away.
#pragma once
#include <csignal>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QProcess;

namespace quelta::test {

class Fw_Server {
 public:
  // Starts Bin_Dir()/fwserver with the options and the data folder and waits (bounded) for
  // its "port=<N>" line. Started() tells whether that worked. Its log goes to the test's
  // stderr, or into log_file when one is named.
  explicit Fw_Server(const std::string& data_folder, const std::vector<std::string>& options = {},
                     const std::string& log_file = {});
  ~Fw_Server();
  Fw_Server(const Fw_Server&) = delete;
  Fw_Server& operator=(const Fw_Server&) = delete;

  bool Started() const { return port_ > 0; }
  int Port() const { return port_; }
  long long Pid() const;
  // "http://127.0.0.1:<port>" (https with --tls-cert), no trailing slash.
  std::string Base_Url() const;

  // Sends the signal and waits for the end. Returns the exit code, or -1 when the server
  // died of a signal or had to be killed.
  int Stop(int signal = SIGTERM);

 private:
  std::unique_ptr<QProcess> process_;
  int port_ = 0;
  bool tls_ = false;
};

// An address where nothing listens: a loopback port that was free a moment ago.
std::string Dead_Address();

// A run of fwserver that serves nothing (--stats, --reports, bad options): its exit code
// (-1 when it did not end normally) and what it printed.
struct Run_Output {
  int code = -1;
  std::string out;
};
Run_Output Fwserver_Run(const std::vector<std::string>& args);

// A stored report as fwserver --reports lists it (the time left out).
struct Listed_Report {
  std::string script;
  std::vector<std::pair<std::string, std::string>> items;
  bool operator==(const Listed_Report&) const = default;
};
// The reports in the data folder's store, oldest first; none when it cannot be read.
std::vector<Listed_Report> Reports_Listed(const std::string& data_folder);

}  // namespace quelta::test
