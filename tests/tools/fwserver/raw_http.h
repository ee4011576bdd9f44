// A bare HTTP exchange over a socket, for what a client library would hide or rewrite:
// header spelling ("Range:bytes=N-"), missing Content-Length, a connection cut short.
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

// Sends request exactly as given to 127.0.0.1:port and reads until the server closes
// the connection (bounded wait).
Raw_Reply Raw_Exchange(int port, const std::string& request);

// "GET <target> HTTP/1.1" with Host, the extra header lines (each ending in CR LF) and
// Connection: close.
Raw_Reply Raw_Get(int port, const std::string& target, const std::string& extra_headers = {});

}  // namespace quelta::test
