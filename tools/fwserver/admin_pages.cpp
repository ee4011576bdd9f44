/*
 * Builds every dashboard page and answers every dashboard route. Admin_Route finds the session
 * from the cookie, then refuses unknown paths, requests without a session, wrong methods and POSTs
 * without the session's form token. It then hands the request to login, logout, a page or a
 * change. Pages read the rollout state and the counts cache through the shared context and render
 * them as escaped HTML. Changes go to the rollout under the session's user and answer with a
 * redirect back to the release page.
 */
#include "tools/fwserver/admin_pages.h"

#include <sodium.h>

#include <cstdio>
#include <ctime>

#include "tools/fwserver/admin_counts.h"
#include "tools/fwserver/admin_svg.h"
#include "tools/fwserver/rollout.h"
#include "tools/fwserver/text.h"

namespace fwserver {
namespace {

const char* kHtml = "text/html; charset=utf-8";
const char* kCookie = "fwadmin";
// How many audit entries the changes page asks of the rollout.
constexpr size_t kAuditShown = 200;

const char* kStyle =
    "body{font-family:'DejaVu Sans',sans-serif;margin:0;color:#1b1b1b;background:#f6f6f4}"
    "header{background:#22303c;color:#fff;padding:.5em 1em;display:flex;gap:1.5em;align-items:center}"
    "header a{color:#fff}header form{margin-left:auto}"
    "main{padding:1em 1.5em;max-width:72em}"
    "table{border-collapse:collapse;background:#fff;margin:.5em 0 1.5em}"
    "th,td{border:1px solid #ccc;padding:.3em .6em;text-align:left;vertical-align:middle}"
    "td.n{text-align:right;font-variant-numeric:tabular-nums}"
    ".held{color:#c62828;font-weight:bold}.error{color:#c62828;font-weight:bold}"
    "form.control{display:inline-block;margin:0 1.5em .8em 0}"
    "label{margin-right:.4em}input,button{font-size:1em;padding:.2em .5em}"
    "a:focus,button:focus,input:focus{outline:3px solid #f9a825;outline-offset:1px}"
    "caption{text-align:left;font-style:italic;padding:.2em "
    "0}dl{display:grid;grid-template-columns:max-content auto;gap:.2em 1em}dt{font-weight:bold}";

// Keeps only letters, digits and "-._~", and writes every other byte as %XX in upper-case hex. For
// example, a space becomes %20 and "a/b" becomes a%2Fb.
std::string Percent_Encode(const std::string& text) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

// The header is split at ';' and each part trimmed; the first part whose name matches exactly and
// is followed by '=' gives its value. For example, "x=1; fwadmin=abc" gives "abc" for fwadmin,
// while "fwadmin2=z" does not match. No match, or an empty value, yields an empty string.
std::string Cookie_Value(const std::string& header, const std::string& name) {
  size_t start = 0;
  while (start < header.size()) {
    size_t end = header.find(';', start);
    if (end == std::string::npos) end = header.size();
    const std::string part = Trim(header.substr(start, end - start));
    if (part.size() > name.size() && part.compare(0, name.size(), name) == 0 && part[name.size()] == '=')
      return part.substr(name.size() + 1);
    start = end + 1;
  }
  return {};
}

std::string Percent_Text(double value) {
  char text[32];
  // One decimal and a percent sign: 12.345 prints as "12.3 %".
  std::snprintf(text, sizeof text, "%.1f %%", value);
  return text;
}

std::string Release_Url(const std::string& model, const std::string& version) {
  return "/release?model=" + Percent_Encode(model) + "&version=" + Percent_Encode(version);
}

Http_Reply Html(int status, const std::string& body) {
  Http_Reply reply;
  reply.status = status;
  reply.body = body;
  reply.Set_Header("Content-Type", kHtml);
  return reply;
}

// A 303 makes the browser follow with a GET, so reloading after a POST does not send the change
// again. The body carries a link to the same place.
Http_Reply See_Other(const std::string& where) {
  Http_Reply reply = Html(303, "<!DOCTYPE html><html><body><a href=\"" + Html_Escape(where) + "\">" +
                                   Html_Escape(where) + "</a></body></html>\r\n");
  reply.Set_Header("Location", where);
  return reply;
}

// Every page links the style sheet at /admin.css and escapes the title. main is inserted as given,
// so callers must escape what they put into it.
std::string Page(const std::string& title, const std::optional<Admin_Session>& session,
                 const std::string& main) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + Html_Escape(title) +
      " - firmware dashboard</title><link rel=\"stylesheet\" href=\"/admin.css\"></head><body><header>"
      "<strong>Firmware dashboard</strong>";
  // The navigation and the logout form appear only with a session, and the logout form carries the
  // session's form token like every other POST.
  if (session)
    page +=
        "<nav><a href=\"/\">Releases</a> &nbsp; <a href=\"/audit\">Changes</a></nav>"
        "<form method=\"post\" action=\"/logout\"><input type=\"hidden\" name=\"csrf\" value=\"" +
        Html_Escape(session->csrf) + "\"><button type=\"submit\" id=\"logout\">Log out " +
        Html_Escape(session->user) + "</button></form>";
  return page + "</header><main>" + main + "</main></body></html>\n";
}

// The form again after a refusal keeps the name typed, so only the password is typed again.
std::string Login_Form(const std::string& message, const std::string& user = {}) {
  std::string main = "<h1>Log in</h1>";
  if (!message.empty())
    main += "<p class=\"error\" role=\"alert\" id=\"message\">" + Html_Escape(message) + "</p>";
  // Focus goes to the user name on a fresh form, and to the password when a name is kept.
  const char* focus = " autofocus";
  main +=
      "<form method=\"post\" action=\"/login\"><p><label for=\"user\">User name</label>"
      "<input id=\"user\" name=\"user\" autocomplete=\"username\" required maxlength=\"64\" value=\"" +
      Html_Escape(user) + "\"" + (user.empty() ? focus : "") +
      "></p><p><label for=\"password\">Password</label><input id=\"password\" name=\"password\" "
      "type=\"password\" autocomplete=\"current-password\" required maxlength=\"4096\"" +
      (user.empty() ? "" : focus) + "></p><p><button type=\"submit\" id=\"login\">Log in</button></p></form>";
  return Page("Log in", std::nullopt, main);
}

std::string Cookie_Attributes(const Admin_Request& request) {
  // Secure is added only when the request came over HTTPS, so the cookie still works over plain
  // HTTP. SameSite=Strict stops pages of other sites from sending it.
  return std::string("; HttpOnly; SameSite=Strict; Path=/") + (request.https ? "; Secure" : "");
}

Http_Reply Login(const Admin_Context& ctx, const Admin_Request& request) {
  const std::string user = Query_Value(request.form, "user"),
                    password = Query_Value(request.form, "password");
  std::string key;
  // The user name is cut to 64 characters, the form's maxlength, before the store sees it.
  switch (ctx.store->Log_In(user.substr(0, 64), password, request.client, std::time(nullptr), key)) {
    case Login_End::Accepted: {
      std::fprintf(stderr, "fwserver: admin %s logged in from %s\n", Printable(user).c_str(),
                   Printable(request.client).c_str());
      Http_Reply reply = See_Other("/");
      reply.Set_Header("Set-Cookie", std::string(kCookie) + "=" + key + "; Max-Age=" +
                                         std::to_string(kSessionSeconds) + Cookie_Attributes(request));
      return reply;
    }
    case Login_End::Refused:
      std::fprintf(stderr, "fwserver: admin login refused from %s\n", Printable(request.client).c_str());
      return Html(401, Login_Form("Wrong user name or password.", user.substr(0, 64)));
    case Login_End::Too_Many: {
      Http_Reply reply =
          Html(429, Login_Form("Too many failed logins from your address. Try again in 15 minutes.",
                               user.substr(0, 64)));
      reply.Set_Header("Retry-After", std::to_string(kLoginWindowSeconds));
      return reply;
    }
    // Store_Down leaves the switch and falls through to the 503 below.
    case Login_End::Store_Down: break;
  }
  return Html(503, Login_Form("The store cannot be reached; try again shortly."));
}

std::string State_Text(const Release_Status& r) {
  // A hold wins over the share; a share of 0 that is not held reads as offered to none.
  return r.held ? "held" : r.share == 0 ? "offered to none" : "offered";
}

const Release_Counts& Counts_Of(const std::map<Release_Key, Release_Counts>& all, const Release_Status& r) {
  // A release with no reports gets one shared all-zero entry, so callers always have counts to
  // show.
  static const Release_Counts none;
  const auto it = all.find(Release_Key_Of(r.model, r.version));
  return it == all.end() ? none : it->second;
}

Http_Reply Releases_Page(const Admin_Context& ctx, const Admin_Session& session) {
  std::string why;
  (void)ctx.rollout->Refresh(why);
  why.clear();
  const std::vector<Release_Status> releases = ctx.rollout->Releases(why);
  Counts_By_Release counts;
  std::string count_why;
  // When the counts cannot be read, the page is still built: releases show zero counts and the
  // reason appears above the table.
  const bool counted = ctx.counts->Counts(ctx.store->Db(), counts, count_why);
  std::string main = "<h1>Releases</h1>";
  if (!why.empty()) main += "<p class=\"error\" role=\"alert\">Releases: " + Html_Escape(why) + "</p>";
  if (!counted) main += "<p class=\"error\" role=\"alert\">Reports: " + Html_Escape(count_why) + "</p>";
  main +=
      "<table id=\"releases\"><caption>Every firmware release with its rollout and its reports (NG counts "
      "only packages that ran)</caption><thead><tr><th scope=\"col\">Model</th><th scope=\"col\">Version</th>"
      "<th scope=\"col\">Share</th><th scope=\"col\">State</th><th scope=\"col\">OK</th><th "
      "scope=\"col\">NG</th>"
      "<th scope=\"col\">NG share</th><th scope=\"col\">Reports per day</th></tr></thead><tbody>";
  for (const Release_Status& r : releases) {
    const Release_Counts& c = Counts_Of(counts, r);
    main += "<tr><td class=\"model\"><a href=\"" + Html_Escape(Release_Url(r.model, r.version)) + "\">" +
            Html_Escape(r.model) + "</a></td><td class=\"version\">" + Html_Escape(r.version) +
            "</td><td class=\"n share\">" + std::to_string(r.share) + " %</td><td class=\"state" +
            (r.held ? " held" : "") + "\">" + State_Text(r) +
            (r.in_catalog ? "" : " (not in the catalogue)") + "</td><td class=\"n ok\">" +
            std::to_string(c.ok) + "</td><td class=\"n ng\">" + std::to_string(c.ng) +
            "</td><td class=\"n ngshare\">" + Percent_Text(c.Ng_Percent()) + "</td><td class=\"plot\">" +
            Days_Plot_Svg(c.days, "Reports per day of " + r.model + " " + r.version, true) + "</td></tr>";
  }
  // An empty catalogue still gets one row spanning all eight columns.
  if (releases.empty()) main += "<tr><td colspan=\"8\">The catalogue holds no release.</td></tr>";
  main += "</tbody></table>";
  return Html(200, Page("Releases", session, main));
}

std::string Count_Table(const std::string& id, const std::string& caption, const std::string& what,
                        const std::map<std::string, uint64_t>& rows, bool codes) {
  std::string html = "<table id=\"" + id + "\"><caption>" + Html_Escape(caption) +
                     "</caption><thead><tr><th scope=\"col\">" + Html_Escape(what) +
                     "</th><th scope=\"col\">Reports</th></tr></thead><tbody>";
  for (const auto& [key, n] : rows) {
    std::string name = key.empty() ? "(none sent)" : key;
    // In the error-code table, codes that mean the package never ran are marked, since those
    // reports count in not_run and not in NG.
    if (codes && Error_Never_Ran(key)) name += " (never ran, not counted)";
    html += "<tr><td>" + Html_Escape(name) + "</td><td class=\"n\">" + std::to_string(n) + "</td></tr>";
  }
  if (rows.empty()) html += "<tr><td colspan=\"2\">none</td></tr>";
  return html + "</tbody></table>";
}

std::string Hidden(const std::string& name, const std::string& value) {
  return "<input type=\"hidden\" name=\"" + name + "\" value=\"" + Html_Escape(value) + "\">";
}

const Release_Status* Find_Release(const std::vector<Release_Status>& releases, const std::string& model,
                                   const std::string& version) {
  // Models match without regard to case, as in Release_Key_Of, while versions must match exactly.
  for (const Release_Status& r : releases)
    if (Lower(r.model) == Lower(model) && r.version == version) return &r;
  return nullptr;
}

Http_Reply Release_Page(const Admin_Context& ctx, const Admin_Session& session,
                        const Admin_Request& request) {
  std::string why;
  (void)ctx.rollout->Refresh(why);
  why.clear();
  const std::vector<Release_Status> releases = ctx.rollout->Releases(why);
  const Release_Status* r =
      Find_Release(releases, Query_Value(request.query, "model"), Query_Value(request.query, "version"));
  // An unknown model and version gives 404 before any counts are read.
  if (!r)
    return Html(404,
                Page("No such release", session,
                     "<h1>No such release</h1><p>The catalogue has no release of that model and version. "
                     "<a href=\"/\">All releases</a></p>"));
  Counts_By_Release counts;
  std::string count_why;
  const bool counted = ctx.counts->Counts(ctx.store->Db(), counts, count_why);
  const Release_Counts& c = Counts_Of(counts, *r);
  const std::string title = r->model + " " + r->version;
  std::string main = "<h1>" + Html_Escape(title) + "</h1>";
  if (!counted) main += "<p class=\"error\" role=\"alert\">Reports: " + Html_Escape(count_why) + "</p>";
  // The summary shows where the share comes from. When share_set is true the share was set from
  // the dashboard, and the catalogue's own figure is shown beside it.
  main += "<dl id=\"summary\"><dt>Share</dt><dd id=\"share\">" + std::to_string(r->share) + " %" +
          (r->share_set ? " (set here; catalog.ini says " + std::to_string(r->catalog_share) + " %)"
                        : " (from catalog.ini)") +
          "</dd><dt>State</dt><dd id=\"state\" class=\"" + (r->held ? "held" : "") + "\">" + State_Text(*r) +
          "</dd><dt>Last change</dt><dd>" +
          (r->changed_at ? Html_Escape(Utc_Text(r->changed_at) + " UTC by " + r->changed_by) : "none") +
          "</dd><dt>OK</dt><dd id=\"ok\">" + std::to_string(c.ok) + "</dd><dt>NG</dt><dd id=\"ng\">" +
          std::to_string(c.ng) + "</dd><dt>NG share</dt><dd id=\"ngshare\">" + Percent_Text(c.Ng_Percent()) +
          "</dd><dt>Failed before running</dt><dd id=\"notrun\">" + std::to_string(c.not_run) +
          "</dd><dt>Counted for the automatic hold</dt><dd id=\"holdcount\">" + std::to_string(r->reports) +
          " reports, " + std::to_string(r->ng) + " NG, since the last resume</dd></dl>";
  main += "<h2>Controls</h2>";
  // Every control form carries the form token and the release's model and version as hidden
  // fields, which Change reads back.
  const std::string keys =
      Hidden("csrf", session.csrf) + Hidden("model", r->model) + Hidden("version", r->version);
  main +=
      "<form class=\"control\" method=\"post\" action=\"/release/share\">" + keys +
      "<label for=\"percent\">Share in percent</label><input id=\"percent\" name=\"percent\" type=\"number\" "
      "min=\"0\" max=\"100\" required value=\"" +
      std::to_string(r->share) + "\"> <button type=\"submit\" id=\"set-share\">Set share</button></form>";
  // Only the action that applies is offered: Resume for a held release, Hold otherwise.
  if (r->held)
    main += "<form class=\"control\" method=\"post\" action=\"/release/resume\">" + keys +
            "<button type=\"submit\" id=\"resume\">Resume</button></form>";
  else
    main += "<form class=\"control\" method=\"post\" action=\"/release/hold\">" + keys +
            "<button type=\"submit\" id=\"hold\">Hold</button></form>";
  main += "<h2>Reports per day</h2>" + Days_Plot_Svg(c.days, "Reports per day of " + title, false);
  main += "<h2>Failures</h2>" +
          Count_Table("by-error", "Failed reports by error code", "Error code", c.ng_by_error, true) +
          Count_Table("by-os", "Counted failures by OS", "OS", c.ng_by_os, false);
  return Html(200, Page(title, session, main));
}

Http_Reply Audit_Page(const Admin_Context& ctx, const Admin_Session& session) {
  std::string why;
  const std::vector<Audit_Entry> entries = ctx.rollout->Audit(kAuditShown, why);
  std::string main = "<h1>Changes</h1>";
  if (!why.empty()) main += "<p class=\"error\" role=\"alert\">" + Html_Escape(why) + "</p>";
  main +=
      "<table id=\"audit\"><caption>Every change of a share or hold, newest first</caption><thead><tr>"
      "<th scope=\"col\">When (UTC)</th><th scope=\"col\">Who</th><th scope=\"col\">Model</th>"
      "<th scope=\"col\">Version</th><th scope=\"col\">What</th><th "
      "scope=\"col\">Figures</th></tr></thead><tbody>";
  for (const Audit_Entry& e : entries)
    main += "<tr><td>" + Html_Escape(Utc_Text(e.at)) + "</td><td>" + Html_Escape(e.who) + "</td><td>" +
            Html_Escape(e.model) + "</td><td>" + Html_Escape(e.version) + "</td><td>" + Html_Escape(e.what) +
            "</td><td>" + Html_Escape(e.figures) + "</td></tr>";
  if (entries.empty()) main += "<tr><td colspan=\"6\">No change yet.</td></tr>";
  return Html(200, Page("Changes", session, main + "</tbody></table>"));
}

// A refusal renders a page with the reason and a link back, instead of redirecting.
Http_Reply Refused_Change(const Admin_Session& session, int status, const std::string& why,
                          const std::string& back) {
  return Html(status,
              Page("Not changed", session,
                   "<h1>Nothing was changed</h1><p class=\"error\" role=\"alert\">" + Html_Escape(why) +
                       "</p><p><a href=\"" + Html_Escape(back) + "\">Back</a></p>"));
}

Http_Reply Change(const Admin_Context& ctx, const Admin_Session& session, const Admin_Request& request) {
  const std::string model = Query_Value(request.form, "model"),
                    version = Query_Value(request.form, "version");
  // The back link is built from the form's own model and version before any check, so even a
  // refusal links back to that release's page.
  const std::string back = Release_Url(model, version);
  std::string why;
  bool ok = false;
  if (request.path == "/release/share") {
    const std::string text = Trim(Query_Value(request.form, "percent"));
    int percent = -1;
    // Only one to three digits are accepted, so signs, spaces, decimals and overflow never reach
    // atoi. For example, "100" gives 100, "007" gives 7, and "101" and "-5" are refused.
    if (!text.empty() && text.size() <= 3 && text.find_first_not_of("0123456789") == std::string::npos)
      percent = std::atoi(text.c_str());
    if (percent < 0 || percent > 100)
      return Refused_Change(session, 400, "A share is a whole number from 0 to 100.", back);
    ok = ctx.rollout->Set_Share(model, version, percent, session.user, why);
  } else if (request.path == "/release/hold") {
    ok = ctx.rollout->Hold(model, version, session.user, why);
  } else {
    ok = ctx.rollout->Resume(model, version, session.user, why);
  }
  // A refusal without a reason from the rollout still gets a message.
  if (!ok) return Refused_Change(session, 400, why.empty() ? "The change was refused." : why, back);
  std::fprintf(stderr, "fwserver: admin %s: %s %s %s\n", Printable(session.user).c_str(),
               Printable(request.path).c_str(), Printable(model).substr(0, 64).c_str(),
               Printable(version).substr(0, 64).c_str());
  return See_Other(back);
}

bool Token_Matches(const std::string& given, const std::string& expected) {
  // sodium_memcmp takes the same time wherever the first difference lies. The length check must
  // come first because the comparison reads given.size() bytes of expected. An empty expected
  // token never matches.
  return !expected.empty() && given.size() == expected.size() &&
         sodium_memcmp(given.data(), expected.data(), given.size()) == 0;
}

}  // namespace

Http_Reply Admin_Route(const Admin_Context& ctx, const Admin_Request& request) {
  const bool post = request.method == "POST";
  // The style sheet is served without a session, so the login page can use it.
  if (request.path == "/admin.css" && !post) {
    Http_Reply reply;
    reply.body = kStyle;
    reply.Set_Header("Content-Type", "text/css; charset=utf-8");
    return reply;
  }
  const std::string key = Cookie_Value(request.cookie, kCookie);
  const std::optional<Admin_Session> session =
      key.empty() ? std::nullopt : ctx.store->Session(key, std::time(nullptr));
  if (request.path == "/login") {
    if (post) return Login(ctx, request);
    // A logged-in user who asks for the login page is sent to the releases.
    return session ? See_Other("/") : Html(200, Login_Form(""));
  }
  const bool page = request.path == "/" || request.path == "/release" || request.path == "/audit";
  const bool change = request.path == "/release/share" || request.path == "/release/hold" ||
                      request.path == "/release/resume";
  // Unknown paths get 404 before the session is checked.
  if (!page && !change && request.path != "/logout")
    return Html(404, Page("Not found", session, "<h1>Not found</h1>"));
  // Without a session a page request is redirected to the login, while a POST gets 403 and a page
  // saying nothing was changed.
  if (!session) {
    if (!post) return See_Other("/login");
    return Html(403, Page("Not logged in", std::nullopt,
                          "<h1>Not logged in</h1><p>Nothing was changed. <a href=\"/login\">Log in</a></p>"));
  }
  // Pages take only GET and HEAD, and changes and logout take only POST. page != !post is true
  // exactly when a page arrives by POST, or a change or logout arrives by GET or HEAD.
  if (page != !post) {
    Http_Reply reply = Html(405, "");
    reply.Set_Header("Allow", post ? "GET, HEAD" : "POST");
    return reply;
  }
  // The form token is checked before logout too, so a form from another site cannot log the user
  // out.
  if (post && !Token_Matches(Query_Value(request.form, "csrf"), session->csrf)) {
    std::fprintf(stderr, "fwserver: admin %s: %s refused, no valid form token\n",
                 Printable(session->user).c_str(), Printable(request.path).c_str());
    return Refused_Change(*session, 403, "This form did not come from your session of the dashboard.", "/");
  }
  if (request.path == "/logout") {
    // The session is ended in the store, and the cookie is cleared with Max-Age=0 and the same
    // attributes it was set with.
    ctx.store->Log_Out(key);
    Http_Reply reply = See_Other("/login");
    reply.Set_Header("Set-Cookie", std::string(kCookie) + "=; Max-Age=0" + Cookie_Attributes(request));
    return reply;
  }
  if (change) return Change(ctx, *session, request);
  if (request.path == "/release") return Release_Page(ctx, *session, request);
  if (request.path == "/audit") return Audit_Page(ctx, *session);
  // Only "/" is left at this point.
  return Releases_Page(ctx, *session);
}

}  // namespace fwserver
