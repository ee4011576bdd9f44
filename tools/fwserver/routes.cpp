#include "tools/fwserver/routes.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/fwserver/catalog.h"
#include "tools/fwserver/file_reply.h"
#include "tools/fwserver/signing.h"
#include "tools/fwserver/text.h"

namespace fwserver {
namespace {

const char* kHtml = "text/html; charset=utf-8";
const char* kCatalogFile = "catalog.ini";

struct Target {
  std::string raw;        // path and query as received
  std::string path;       // percent-decoded, without the query
  std::string raw_query;  // as received
};

Target Split_Target(const std::string& raw) {
  size_t mark = raw.find('?');
  Target t;
  t.raw = raw;
  t.path = Percent_Decode(raw.substr(0, mark), false);
  if (mark != std::string::npos) t.raw_query = raw.substr(mark + 1);
  return t;
}

void Catalog_Reply(const Server_Context& ctx, const Target& target, Http_Reply& res) {
  Query_Items query = Query_Parse(target.raw_query);
  std::vector<std::string> models;
  for (int i = 1; i <= 5; ++i) models.push_back(Query_Value(query, "model" + std::to_string(i)));
  auto records = Catalog_Load((ctx.root / kCatalogFile).string());
  res.body = Catalog_Page(records, models, Query_Value(query, "uos"));
  res.Set_Header("Content-Type", kHtml);
}

void Report_Reply(const Server_Context& ctx, const std::string& script, const Target& target,
                  Http_Reply& res) {
  if (!ctx.reports->Add(script, target.raw_query, Query_Parse(target.raw_query))) {
    std::fprintf(stderr, "fwserver: report not stored: %s\n", ctx.reports->Error().c_str());
    res.status = 500;
    return;
  }
  res.body = "<html><body>OK</body></html>\r\n";
  res.Set_Header("Content-Type", kHtml);
}

// A signed metadata file goes out whole (no ranges, no fault switches): its signature
// covers every byte.
void Signed_File_Reply(const std::filesystem::path& file, Http_Reply& res) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream body;
  body << in.rdbuf();
  if (!in) {
    res.status = 500;
    return;
  }
  res.body = body.str();
  res.Set_Header("Content-Type", "application/octet-stream");
}

bool Is_Report_Script(const std::string& lower_path) {
  return lower_path == "/corvell/put_succ_count.asp" || lower_path == "/corvell/put_fail_count.asp" ||
         lower_path == "/corvell/put_fail_info.asp";
}

}  // namespace

void Stop_Flag::Set() {
  {
    std::lock_guard lock(mutex_);
    set_ = true;
  }
  cv_.notify_all();
}

bool Stop_Flag::Wait_For(int ms) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return set_; });
}

Http_Reply Route(const Server_Context& ctx, const Http_Request& request) {
  Http_Reply res;
  if (ctx.options.delay_ms > 0) ctx.stop->Wait_For(ctx.options.delay_ms);
  Target target = Split_Target(request.target);
  auto forced = ctx.options.status_for_path.find(target.path);
  if (forced != ctx.options.status_for_path.end()) {
    res.status = forced->second;
    res.body = Status_Page(forced->second);
    res.Set_Header("Content-Type", kHtml);
    return res;
  }

  std::string lower = Lower(target.path);
  const bool sign = ctx.sign_key && Is_Signed_Path(lower);
  if (lower == "/corvell/get_model.asp") {
    Catalog_Reply(ctx, target, res);
  } else if (Is_Report_Script(lower)) {
    Report_Reply(ctx, lower.substr(lower.rfind('/') + 1), target, res);
    return res;
  } else if (target.path.rfind("/fwdrv/", 0) == 0 || target.path.rfind("/fwnewau/", 0) == 0) {
    auto file = Served_File(ctx.root, target.path);
    if (!file) {
      res.status = 404;
    } else if (sign) {
      Signed_File_Reply(*file, res);
    } else {
      File_Reply(ctx.options, ctx.stop, *file, request.Header("Range"), request.Header("If-Range"), res);
    }
  } else {
    res.status = 404;
  }
  // The signature names the request it answers, so no other request can reuse it.
  if (sign && res.status == 200)
    res.Set_Header(quelta::kSignatureHeader, quelta::Signature_Text(*ctx.sign_key, target.raw, res.body));
  return res;
}

}  // namespace fwserver
