#include "tools/fwserver/routes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "tools/fwserver/catalog.h"
#include "tools/fwserver/file_reply.h"
#include "tools/fwserver/rollout.h"
#include "tools/fwserver/sha256.h"
#include "tools/fwserver/signing.h"
#include "tools/fwserver/text.h"

namespace fwserver {
namespace {

const char* kHtml = "text/html; charset=utf-8";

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

// Returns the version of the catalogue that answered.
uint64_t Catalog_Reply(const Server_Context& ctx, const Target& target, Http_Reply& res) {
  Query_Items query = Query_Parse(target.raw_query);
  std::vector<std::string> models;
  for (int i = 1; i <= 5; ++i) models.push_back(Query_Value(query, "model" + std::to_string(i)));
  const auto catalog = ctx.catalog->Current();
  Record_Offered offered;
  if (ctx.rollout) {
    const int bucket = Bucket_Parse(Query_Value(query, "u_bucket"));
    offered = [&ctx, bucket](const Catalog_Record& record) { return ctx.rollout->Offered(record, bucket); };
  }
  res.body = Catalog_Page(*catalog, models, Query_Value(query, "uos"), offered);
  res.Set_Header("Content-Type", kHtml);
  // A change of a share or a hold changes what is offered: the version grows with it too.
  return std::max(catalog->version, ctx.rollout ? ctx.rollout->Version() : uint64_t{0});
}

void Report_Reply(const Server_Context& ctx, const std::string& script, const Target& target,
                  Http_Reply& res) {
  std::string why;
  Report report = Report_Make(script, target.raw_query, Query_Parse(target.raw_query));
  if (ctx.rollout) ctx.rollout->Tally(report);
  if (!ctx.reports->Add(report, why)) {
    // Nothing of it was stored; the store may be back for the next one.
    std::fprintf(stderr, "fwserver: report not stored: %s\n", Printable(why).substr(0, 400).c_str());
    res.status = 503;
    return;
  }
  if (ctx.rollout) ctx.rollout->After_Report(report);
  res.body = "<html><body>OK</body></html>\r\n";
  res.Set_Header("Content-Type", kHtml);
}

// A signed metadata file goes out whole (no ranges, no fault switches): its signature
// covers every byte. Returns the file's time of change in whole seconds, read from the
// file that was read, as the version of the reply.
uint64_t Signed_File_Reply(const std::filesystem::path& file, Http_Reply& res) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  bool ok = fd >= 0 && ::fstat(fd, &st) == 0;
  std::string body;
  char piece[64 * 1024];
  while (ok) {
    const ssize_t n = ::read(fd, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    body.append(piece, static_cast<size_t>(n));
  }
  if (fd >= 0) ::close(fd);
  if (!ok) {
    res.status = 500;
    return 0;
  }
  res.body = std::move(body);
  res.Set_Header("Content-Type", "application/octet-stream");
  return st.st_mtim.tv_sec > 0 ? static_cast<uint64_t>(st.st_mtim.tv_sec) : 0;
}

// A strong validator made from the body itself: equal bodies, equal tags, on every server.
std::string Body_Etag(const std::string& body) { return "\"" + Sha256_Hex(body).substr(0, 32) + "\""; }

// Whether an If-None-Match value names etag ("*", or a list of tags; W/ is ignored there).
bool Etag_Listed(const std::string& if_none_match, const std::string& etag) {
  size_t start = 0;
  while (start <= if_none_match.size()) {
    size_t end = if_none_match.find(',', start);
    if (end == std::string::npos) end = if_none_match.size();
    std::string tag = Trim(if_none_match.substr(start, end - start));
    if (tag.rfind("W/", 0) == 0) tag = tag.substr(2);
    if (tag == "*" || tag == etag) return true;
    start = end + 1;
  }
  return false;
}

// Catalogue and manifest replies may be kept max-age seconds by any cache (a signed one
// stays valid there: its signature covers the target and the body); a request naming the
// reply's ETag gets 304 without the body.
void Cache_Headers(const Server_Context& ctx, const Http_Request& request, Http_Reply& res) {
  if (res.status != 200) return;
  std::string etag = res.Header("ETag");
  if (etag.empty()) {
    etag = Body_Etag(res.body);
    res.Set_Header("ETag", etag);
  }
  res.Set_Header("Cache-Control", "max-age=" + std::to_string(ctx.options.max_age_s));
  if (!Etag_Listed(request.Header("If-None-Match"), etag)) return;
  res.status = 304;
  res.body.clear();
  res.file.reset();
}

// Signed now, holding --expires-after days, at the version of what it was made from.
quelta::Freshness Reply_Freshness(const Server_Context& ctx, uint64_t version) {
  const int64_t now = std::time(nullptr);
  return {now, now + int64_t{ctx.options.expires_after_days} * 86400, version};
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
  uint64_t version = 0;
  if (lower == "/corvell/get_model.asp") {
    version = Catalog_Reply(ctx, target, res);
  } else if (Is_Report_Script(lower)) {
    Report_Reply(ctx, lower.substr(lower.rfind('/') + 1), target, res);
    return res;
  } else if (target.path.rfind("/fwdrv/", 0) == 0 || target.path.rfind("/fwnewau/", 0) == 0) {
    auto file = Served_File(ctx.root, target.path);
    if (!file) {
      res.status = 404;
    } else if (sign) {
      version = Signed_File_Reply(*file, res);
    } else {
      File_Reply(ctx.options, ctx.stop, *file, request.Header("Range"), request.Header("If-Range"), res);
    }
  } else {
    res.status = 404;
  }
  // The signature names the request it answers, so no other request can reuse it.
  if (sign && res.status == 200)
    res.Set_Header(quelta::kSignatureHeader, quelta::Signature_Text(*ctx.sign_key, target.raw, res.body,
                                                                    Reply_Freshness(ctx, version)));
  if (Is_Signed_Path(lower)) Cache_Headers(ctx, request, res);
  return res;
}

}  // namespace fwserver
