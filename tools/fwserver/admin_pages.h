// The maker's dashboard: login and logout, the releases with their report counts and plots,
// one release's page with its share, hold and resume controls, and the list of changes.
#pragma once
#include "tools/fwserver/admin_counts.h"
#include "tools/fwserver/admin_http.h"
#include "tools/fwserver/admin_store.h"

namespace fwserver {

class Rollout;

struct Admin_Context {
  Admin_Store* store = nullptr;
  Rollout* rollout = nullptr;
  Counts_Cache* counts = nullptr;
};

Http_Reply Admin_Route(const Admin_Context& ctx, const Admin_Request& request);

}  // namespace fwserver
