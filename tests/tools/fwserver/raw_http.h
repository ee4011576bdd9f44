// A bare HTTP exchange over a socket, for what a client library would hide or rewrite:
// header spelling ("Range:bytes=N-"), missing Content-Length, a connection cut short, a
// client that sends too much or too slowly.
#pragma once
#include <map>
#include <string>

namespace quelta::test {

struct Raw_Reply {
  bool received = false;  // a status line arrived
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;                            // everything after the header block, up to the close
  bool Has(const std::string& name) const { return headers.count(name) > 0; }
  std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// A connection to 127.0.0.1:port that the test drives itself; closed when it goes away. It
// comes from the loopback address from (another one, 127.0.0.2, is another client).
class Raw_Connection {
 public:
  explicit Raw_Connection(int port, const char* from = "127.0.0.1");
  ~Raw_Connection();
  Raw_Connection(const Raw_Connection&) = delete;
  Raw_Connection& operator=(const Raw_Connection&) = delete;

  bool Connected() const { return connected_; }
  // Sends data whole; false when the server stopped taking it.
  bool Send(const std::string& data);
  // Reads until the server closes the connection (bounded wait) and parses what came.
  Raw_Reply Read_To_Close();
  // Reads one reply whose body has a Content-Length, leaving the connection open.
  Raw_Reply Read_One();
  // Whether the server closed (or reset) the connection within the bounded wait.
  bool Closed_By_Server();

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string pending_;  // bytes read past the last reply
};

// Sends request exactly as given to 127.0.0.1:port and reads until the server closes
// the connection (bounded wait).
Raw_Reply Raw_Exchange(int port, const std::string& request);

// "GET <target> HTTP/1.1" with Host, the extra header lines (each ending in CR LF) and
// Connection: close.
Raw_Reply Raw_Get(int port, const std::string& target, const std::string& extra_headers = {});

}  // namespace quelta::test
