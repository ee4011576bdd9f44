#include "tools/fwserver/routes.h"

#include <httplib.h>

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

// The raw request target split at "?"; httplib's own path would hide what was sent.
Target Split_Target(const httplib::Request& req) {
  const std::string& raw = req.target.empty() ? req.path : req.target;
  size_t mark = raw.find('?');
  Target t;
  t.raw = raw;
  t.path = Percent_Decode(raw.substr(0, mark), false);
  if (mark != std::string::npos) t.raw_query = raw.substr(mark + 1);
  return t;
}

std::string Status_Page(int status) {
  const char* reason = "";
  switch (status) {
    case 400: reason = " Bad Request"; break;
    case 401: reason = " Unauthorized"; break;
    case 403: reason = " Forbidden"; break;
    case 404: reason = " Not Found"; break;
    case 416: reason = " Range Not Satisfiable"; break;
    case 500: reason = " Internal Server Error"; break;
    case 503: reason = " Service Unavailable"; break;
  }
  return "<html><body>" + std::to_string(status) + reason + "</body></html>\r\n";
}

void Catalog_Reply(const Server_Context& ctx, const Target& target, httplib::Response& res) {
  Query_Items query = Query_Parse(target.raw_query);
  std::vector<std::string> models;
  for (int i = 1; i <= 5; ++i) models.push_back(Query_Value(query, "model" + std::to_string(i)));
  auto records = Catalog_Load((ctx.root / kCatalogFile).string());
  res.set_content(Catalog_Page(records, models, Query_Value(query, "uos")), kHtml);
}

void Report_Reply(const Server_Context& ctx, const std::string& script, const Target& target,
                  httplib::Response& res) {
  if (!ctx.reports->Add(script, target.raw_query, Query_Parse(target.raw_query))) {
    std::fprintf(stderr, "fwserver: report not stored: %s\n", ctx.reports->Error().c_str());
    res.status = 500;
    return;
  }
  res.set_content("<html><body>OK</body></html>\r\n", kHtml);
}

// A signed metadata file goes out whole (no ranges, no fault switches): its signature
// covers every byte.
void Signed_File_Reply(const std::filesystem::path& file, httplib::Response& res) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream body;
  body << in.rdbuf();
  if (!in) {
    res.status = 500;
    return;
  }
  res.set_content(body.str(), "application/octet-stream");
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

void Routes_Install(httplib::Server& server, const Server_Context& context) {
  const Server_Context* ctx = &context;

  server.set_pre_routing_handler([ctx](const httplib::Request& req, httplib::Response& res) {
    // Ranges are answered by File_Reply alone (with 416 past the end, and the fault
    // switches); the library's own slicing must not apply them a second time. Compression
    // would change the length a client was promised, so it stays off.
    auto& own = const_cast<httplib::Request&>(req);
    own.ranges.clear();
    own.headers.erase("Accept-Encoding");

    if (ctx->options.delay_ms > 0) ctx->stop->Wait_For(ctx->options.delay_ms);
    auto forced = ctx->options.status_for_path.find(Split_Target(req).path);
    if (forced == ctx->options.status_for_path.end()) return httplib::Server::HandlerResponse::Unhandled;
    res.status = forced->second;
    res.set_content(Status_Page(forced->second), kHtml);
    return httplib::Server::HandlerResponse::Handled;
  });

  server.Get(R"(.*)", [ctx](const httplib::Request& req, httplib::Response& res) {
    Target target = Split_Target(req);
    std::string lower = Lower(target.path);
    const bool sign = ctx->sign_key && Is_Signed_Path(lower);
    if (lower == "/corvell/get_model.asp") {
      Catalog_Reply(*ctx, target, res);
    } else if (Is_Report_Script(lower)) {
      return Report_Reply(*ctx, lower.substr(lower.rfind('/') + 1), target, res);
    } else if (target.path.rfind("/fwdrv/", 0) == 0 || target.path.rfind("/fwnewau/", 0) == 0) {
      auto file = Served_File(ctx->root, target.path);
      if (!file) {
        res.status = 404;
      } else if (sign) {
        Signed_File_Reply(*file, res);
      } else {
        File_Reply(ctx->options, ctx->stop, *file, req.get_header_value("Range"),
                   req.get_header_value("If-Range"), res);
      }
    } else {
      res.status = 404;
    }
    // The signature names the request it answers, so no other request can reuse it.
    // The library reads a status still unset (-1) as 200.
    if (sign && (res.status == -1 || res.status == 200))
      res.set_header(quelta::kSignatureHeader, quelta::Signature_Text(*ctx->sign_key, target.raw, res.body));
  });

  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty() && !res.has_header("Content-Type")) res.set_content(Status_Page(res.status), kHtml);
  });

  server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    std::string target = Printable(req.target.empty() ? req.path : req.target).substr(0, 400);
    std::string range = req.get_header_value("Range");
    std::fprintf(stderr, "fwserver: %s %s %d%s%s\n", Printable(req.method).c_str(), target.c_str(),
                 res.status, range.empty() ? "" : " range ", Printable(range).substr(0, 60).c_str());
  });
}

}  // namespace fwserver
