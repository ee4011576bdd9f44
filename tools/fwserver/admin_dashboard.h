// The dashboard as the server runs it: its store and its own HTTP daemon on --admin-listen.
#pragma once
#include <memory>
#include <string>

#include "tools/fwserver/admin_http.h"
#include "tools/fwserver/admin_pages.h"
#include "tools/fwserver/options.h"

namespace fwserver {

class Admin_Dashboard {
 public:
  // Opens the dashboard's tables in the report store and starts serving; false, with why.
  bool Start(const Options& options, Rollout* rollout, const Tls_Pem& tls, std::string& why);
  int Port() const { return server_ ? server_->Port() : 0; }
  void Stop();

 private:
  std::unique_ptr<Admin_Store> store_;
  Counts_Cache counts_;
  Admin_Context ctx_;
  std::unique_ptr<Admin_Server> server_;
};

}  // namespace fwserver
