// The server's paths: static files, the catalogue script and the report scripts.
#pragma once
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>

#include "common/signature.h"

#include "tools/fwserver/catalog.h"
#include "tools/fwserver/http_server.h"
#include "tools/fwserver/options.h"
#include "tools/fwserver/report_store.h"

namespace fwserver {

// Set once the server is asked to end; wakes replies that are being delayed.
class Stop_Flag {
 public:
  void Set();
  // Waits up to ms; true when the flag was set meanwhile.
  bool Wait_For(int ms);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_ = false;
};

class Rollout;

struct Server_Context {
  Options options;
  std::filesystem::path root;  // canonical data folder
  Report_Store* reports = nullptr;
  const Catalog_Service* catalog = nullptr;
  Rollout* rollout = nullptr;  // shares and holds; none: every record goes to every PC
  Stop_Flag* stop = nullptr;
  std::optional<quelta::Secret_Key> sign_key;  // set: metadata replies are signed
};

// The reply to one request: files, the catalogue script, the report scripts, the fault
// switches of the options.
Http_Reply Route(const Server_Context& context, const Http_Request& request);

}  // namespace fwserver
