/*
 * Start opens the store and points the shared context at the store, the rollout and the counts
 * cache. It then starts an HTTP server whose handler routes every request through that context.
 */
#include "tools/fwserver/admin_dashboard.h"

namespace fwserver {

bool Admin_Dashboard::Start(const Options& options, Rollout* rollout, const Tls_Pem& tls, std::string& why) {
  if (!rollout) {
    why = "no rollout state to show";
    return false;
  }
  store_ = Admin_Store::Open(options.db_path, why);
  if (!store_) return false;
  ctx_.store = store_.get();
  ctx_.rollout = rollout;
  ctx_.counts = &counts_;
  server_ = std::make_unique<Admin_Server>(
      [this](const Admin_Request& request) { return Admin_Route(ctx_, request); });
  return server_->Start(options.admin_host, options.admin_port, tls, why);
}

void Admin_Dashboard::Stop() {
  if (server_) server_->Stop();
}

}  // namespace fwserver
