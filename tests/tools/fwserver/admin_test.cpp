// The maker's dashboard on its own listen address: who may log in, how often a client may
// guess, what a session cookie says, that no change goes through without its form token, that
// the pages count the reports sent and escape what came from outside, on SQLite and PostgreSQL.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/prctl.h>

#include <QProcess>
#include <memory>
#include <regex>

#include "tests/support/fwserver_runner.h"
#include "tests/support/pg_cluster.h"
#include "tests/support/sandbox.h"
#include "tests/support/script_run.h"
#include "tests/support/test_ca.h"
#include "tests/tools/fwserver/data_folder.h"

namespace quelta::test {
namespace {

// Each wait below gets this many milliseconds: start, every line read, and every finish. It is not
// a budget for the whole run.
constexpr int kWaitMs = 15000;
// The login password for "maker". User_Add sends it with a trailing newline; Login sends it bare.
const char* kPassword = "correct horse battery";

// Section a is the release the tests open and change, QD-2080 1.05. Section b puts markup, a quote
// and an ampersand into a model and a version, so the tests can check that the list and release
// pages escape catalog text.
const char* kCatalog =
    "[a]\nmodel=QD-2080\nver=1.05\nfolder=qd2080\nfilename=qd2080_105.sh\nfilesize=3\nrollout=50\n"
    "[b]\nmodel=<b>QD&X</b>\nver=2.0\"<i>\nfolder=x\nfilename=x.sh\nfilesize=3\n";

// fwserver with the dashboard on a free loopback port: both ports from its first lines.
class Dashboard {
 public:
  // Builds the command line as the options, then --admin-listen, then the data folder last. It
  // then reads exactly two stdout lines for the ports. If the start, or either line, takes longer
  // than kWaitMs, it returns with a port still 0, and Started() reports false.
  Dashboard(const std::string& data, std::vector<std::string> options,
            const char* admin_listen = "127.0.0.1:0") {
    QStringList args;
    for (const auto& option : options) args << QString::fromStdString(option);
    args << "--admin-listen" << admin_listen << QString::fromStdString(data);
    // Stderr is forwarded so server messages show in the test log. Stdout stays readable for the
    // port lines.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The kernel sends the child SIGTERM when the test process that started it dies, so an aborted
    // test does not leave a server holding its ports.
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process_.start(QString::fromStdString(Bin_Dir() + "/fwserver"), args);
    if (!process_.waitForStarted(kWaitMs)) return;
    // Each of the two lines is checked against both prefixes, so the server may print them in
    // either order. A line with neither prefix leaves a port at 0.
    for (int lines = 0; lines < 2; ++lines) {
      // A read may deliver part of a line, so this keeps waiting until a whole line is buffered.
      while (!process_.canReadLine())
        if (!process_.waitForReadyRead(kWaitMs)) return;
      const QByteArray line = process_.readLine().trimmed();
      // "port=" is 5 characters and "admin_port=" is 11, so "admin_port=40123" gives 40123.
      // "admin_port=" does not start with "port=", so the two lines never mix.
      if (line.startsWith("port=")) port_ = line.mid(5).toInt();
      if (line.startsWith("admin_port=")) admin_port_ = line.mid(11).toInt();
    }
  }
  // SIGTERM lets the server end in order. If it has not ended within kWaitMs, it is killed, and
  // the second wait reaps it.
  ~Dashboard() {
    ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
    if (!process_.waitForFinished(kWaitMs)) process_.kill();
    process_.waitForFinished(kWaitMs);
  }
  // Both ports must have been read; a single port line is not enough.
  bool Started() const { return port_ > 0 && admin_port_ > 0; }
  int Port() const { return port_; }
  // A new client on each call, aimed at the admin port the server reported.
  httplib::Client Admin() const { return httplib::Client("127.0.0.1", admin_port_); }
  int Admin_Port() const { return admin_port_; }
  // The report-serving port, which the tests use to send reports and to check that it does not
  // serve the dashboard.
  httplib::Client Public() const { return httplib::Client("127.0.0.1", port_); }

 private:
  QProcess process_;
  // Both are 0 until the constructor reads their lines, and stay 0 on any failure.
  int port_ = 0, admin_port_ = 0;
};

// "fwserver admin-user add ..." with password as standard input: its exit code.
int User_Add(const std::vector<std::string>& args, const std::string& password) {
  // For example, {"add", "maker", "--db", db, data} runs "fwserver admin-user add maker --db <db>
  // <data>".
  QStringList list{"admin-user"};
  for (const auto& arg : args) list << QString::fromStdString(arg);
  QProcess process;
  process.start(QString::fromStdString(Bin_Dir() + "/fwserver"), list);
  process.waitForStarted(kWaitMs);
  // The password goes only through standard input, never the command line.
  process.write(password.data(), static_cast<qint64>(password.size()));
  // Closing the write side gives the command end of input. With an empty input it sees no line at
  // all, which the cases expect to end with code 2.
  process.closeWriteChannel();
  // A timeout or a crash gives -1, which matches none of the expected codes 0, 1 or 2.
  if (!process.waitForFinished(kWaitMs)) return -1;
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

httplib::Result Login(httplib::Client& client, const std::string& user, const std::string& password,
                      const httplib::Headers& headers = {}) {
  // Sent as a form-encoded POST. The headers let a test add X-Forwarded-For or X-Forwarded-Proto.
  return client.Post("/login", headers, httplib::Params{{"user", user}, {"password", password}});
}

// The session cookie's "fwadmin=<key>" out of a login's Set-Cookie.
std::string Session_Cookie(const httplib::Result& res) {
  // A failed request gives an empty string, so a Cookie header built from it carries no session.
  if (!res) return {};
  const std::string set = res->get_header_value("Set-Cookie");
  // Keeps everything before the first ';'. "fwadmin=<key>; HttpOnly; Path=/" gives
  // "fwadmin=<key>". A value with no ';' is kept whole, and a missing header gives an empty
  // string.
  return set.substr(0, set.find(';'));
}

std::string Csrf_Of(const std::string& page) {
  std::smatch m;
  // Takes the first hidden csrf field whose value is lowercase hex. An empty result stands for "no
  // token" in the tests that post forms.
  return std::regex_search(page, m, std::regex("name=\"csrf\" value=\"([0-9a-f]+)\"")) ? m[1].str() : "";
}

std::string Text_Of(const std::string& page, const std::string& id) {
  std::smatch m;
  return std::regex_search(page, m, std::regex("id=\"" + id + "\"[^>]*>([^<]*)<")) ? m[1].str() : "<none>";
}

// Each test gets its own data folder and database, with one admin user "maker" already added.
class Fwserver_Admin : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Write("catalog.ini", kCatalog);
    db_ = folder_.Db();
    // An ASSERT here ends the test before its body runs if the user cannot be added.
    ASSERT_EQ(User_Add({"add", "maker", "--db", db_, folder_.Data()}, std::string(kPassword) + "\n"), 0);
  }
  std::unique_ptr<Dashboard> Serve() {
    // Uses the same database that the user was added to, so the login finds "maker".
    auto server = std::make_unique<Dashboard>(folder_.Data(), std::vector<std::string>{"--db", db_});
    // EXPECT rather than ASSERT: the server is still returned, and the test's own requests then
    // fail with no result.
    EXPECT_TRUE(server->Started());
    return server;
  }
  // A logged-in session's cookie header.
  httplib::Headers Logged_In(const Dashboard& server) {
    // Every call logs in afresh and so makes a new session. ChangesNeedTheSessionsFormToken relies
    // on this to get a second, different token.
    auto client = server.Admin();
    auto res = Login(client, "maker", kPassword);
    // A successful login answers 303 with the cookie; failures answer 401 or 429.
    EXPECT_TRUE(res && res->status == 303);
    return {{"Cookie", Session_Cookie(res)}};
  }
  Data_Folder folder_;
  std::string db_;
};

TEST_F(Fwserver_Admin, UserAddRefusesBadNamesAndPasswords) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int code;
  };
  const std::string data = folder_.Data();
  // The cases run in order on one database. "second" is added, then added again with a new
  // password, and the failing cases after that must leave it unchanged. Code 2 covers a short,
  // empty or 5000-byte password, a name with a space or '<' or 65 characters, an unknown
  // subcommand and an unknown option. Code 1 is a database path whose folder does not exist.
  const Case cases[] = {
      {{"add", "second", "--db", db_, data}, "long enough pass\n", 0},
      {{"add", "second", "--db", db_, data}, "another long one\r\n", 0},  // a new password
      {{"add", "second", "--db", db_, data}, "short\n", 2},
      {{"add", "second", "--db", db_, data}, "", 2},
      {{"add", "second", "--db", db_, data}, std::string(5000, 'p') + "\n", 2},
      {{"add", "bad name", "--db", db_, data}, "long enough pass\n", 2},
      {{"add", std::string(65, 'n'), "--db", db_, data}, "long enough pass\n", 2},
      {{"add", "x<y", "--db", db_, data}, "long enough pass\n", 2},
      {{"remove", "second", "--db", db_, data}, "long enough pass\n", 2},
      {{"add", "second", "--bogus", data}, "long enough pass\n", 2},
      {{"add", "second", "--db", folder_.Root() + "/no/such/dir/x.sqlite", data}, "long enough pass\n", 1},
  };
  for (const Case& c : cases) {
    // The trace shows the name and at most 20 characters of the input.
    SCOPED_TRACE(c.args[1] + " " + c.input.substr(0, 20));
    EXPECT_EQ(User_Add(c.args, c.input), c.code);
  }
  // The server starts only after all cases, so the logins check the final stored password.
  auto server = Serve();
  auto client = server->Admin();
  // The first password no longer works, so adding the name again replaced it. The "\r\n" ending
  // was not kept as part of the password, since the bare text logs in.
  auto old = Login(client, "second", "long enough pass");
  ASSERT_TRUE(old);
  EXPECT_EQ(old->status, 401);
  auto now = Login(client, "second", "another long one");
  ASSERT_TRUE(now);
  EXPECT_EQ(now->status, 303);
}

TEST_F(Fwserver_Admin, AdminListenTakesLoopbackOnlyWithoutTls) {
  struct Case {
    const char* value;
    int code;
  };
  // Accepted values are loopback IPv4 (any 127.x address), [::1] and a bare port. Refused values
  // are wildcard or outside addresses, a host name, a port above 65535, an empty value and a
  // missing port.
  const Case cases[] = {
      {"127.0.0.1:0", 0},     {"8181", 0},
      {"[::1]:0", 0},         {"127.0.0.2:9", 0},
      {"0.0.0.0:8181", 2},    {"10.1.2.3:8181", 2},
      {"[::]:8181", 2},       {"localhost:8181", 2},
      {"127.0.0.1:99999", 2}, {"", 2},
      {"127.0.0.1", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // --stats ends at once once the command line is taken.
    EXPECT_EQ(Fwserver_Run({"--admin-listen", c.value, "--stats", "--db", db_, folder_.Data()}).code, c.code);
  }
}

TEST_F(Fwserver_Admin, LoginSetsAGuardedCookieAndPagesNeedIt) {
  auto server = Serve();
  auto client = server->Admin();
  // Without a session every page goes to the login; a change is refused.
  for (const char* page : {"/", "/audit", "/release?model=QD-2080&version=1.05"}) {
    auto res = client.Get(page);
    ASSERT_TRUE(res) << page;
    EXPECT_EQ(res->status, 303) << page;
    EXPECT_EQ(res->get_header_value("Location"), "/login") << page;
  }
  // 64 hex digits, the shape of a real key, but no such session exists, so it is still sent to the
  // login.
  auto forged = client.Get("/", {{"Cookie", "fwadmin=" + std::string(64, 'a')}});
  ASSERT_TRUE(forged);
  EXPECT_EQ(forged->status, 303);
  // A change without a session is refused with 403 outright, not redirected.
  auto change = client.Post("/release/hold", httplib::Params{{"model", "QD-2080"}, {"version", "1.05"}});
  ASSERT_TRUE(change);
  EXPECT_EQ(change->status, 403);

  struct Case {
    const char* user;
    const char* password;
    int status;
  };
  // A wrong password, an unknown user, the right name in capitals and an empty password all fail
  // the same way. Only the exact pair gets 303 and a Set-Cookie.
  for (const Case& c :
       {Case{"maker", "wrong password", 401}, Case{"nobody", kPassword, 401}, Case{"MAKER", kPassword, 401},
        Case{"maker", "", 401}, Case{"maker", kPassword, 303}}) {
    SCOPED_TRACE(std::string(c.user) + "/" + c.password);
    auto res = Login(client, c.user, c.password);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->has_header("Set-Cookie"), c.status == 303);
  }
  // The name typed comes back in the form, as text.
  auto odd = Login(client, "a\"><b>x", "wrong password", {{"X-Forwarded-For", "192.0.2.50"}});
  ASSERT_TRUE(odd);
  // The quote, '>' and '<' come back as &quot;, &gt; and &lt; inside the field's value.
  EXPECT_NE(odd->body.find("value=\"a&quot;&gt;&lt;b&gt;x\""), std::string::npos);
  EXPECT_EQ(odd->body.find("<b>"), std::string::npos);
  auto res = Login(client, "maker", kPassword);
  ASSERT_TRUE(res);
  const std::string set = res->get_header_value("Set-Cookie");
  // The key is 64 lowercase hex digits, followed by attributes.
  EXPECT_TRUE(std::regex_search(set, std::regex("^fwadmin=[0-9a-f]{64}; ")));
  for (const char* part : {"; HttpOnly", "; SameSite=Strict", "; Path=/"})
    EXPECT_NE(set.find(part), std::string::npos);
  EXPECT_EQ(set.find("Secure"), std::string::npos);  // plain http on loopback
  // Through a TLS front on the same machine the cookie is Secure.
  auto tls_front = Login(client, "maker", kPassword, {{"X-Forwarded-Proto", "https"}});
  ASSERT_TRUE(tls_front);
  EXPECT_NE(tls_front->get_header_value("Set-Cookie").find("; Secure"), std::string::npos);

  // The session from the plain login at 216, not the one through the TLS front.
  const httplib::Headers cookie{{"Cookie", Session_Cookie(res)}};
  auto page = client.Get("/", cookie);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("QD-2080"), std::string::npos);
  for (const char* header : {"Content-Security-Policy", "X-Content-Type-Options", "X-Frame-Options"})
    EXPECT_TRUE(page->has_header(header)) << header;
  // With default-src 'none' the page can load nothing of its own, and the next check finds no
  // script element in it.
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
  EXPECT_EQ(page->body.find("<script"), std::string::npos);

  // Logging out ends the session for good.
  auto logout = client.Post("/logout", cookie, httplib::Params{{"csrf", Csrf_Of(page->body)}});
  ASSERT_TRUE(logout);
  EXPECT_EQ(logout->status, 303);
  auto after = client.Get("/", cookie);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 303);

  // The public port knows nothing of the dashboard.
  auto outside = server->Public().Get("/login");
  ASSERT_TRUE(outside);
  // 404 on the public port, not a redirect.
  EXPECT_EQ(outside->status, 404);
}

TEST_F(Fwserver_Admin, AnExpiredSessionGoesToTheLogin) {
  auto server = Serve();
  auto client = server->Admin();
  // One session is made, then checked to work before it is aged.
  const httplib::Headers cookie = Logged_In(*server);
  auto before = client.Get("/", cookie);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->status, 200);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(db_.c_str(), &db), SQLITE_OK);
  // If the server holds the database, this waits up to 5 s instead of failing with SQLITE_BUSY.
  sqlite3_busy_timeout(db, 5000);
  // There is no WHERE clause: every session row is set to 1000. Only the one from Logged_In
  // exists.
  EXPECT_EQ(sqlite3_exec(db, "UPDATE admin_sessions SET expires = 1000", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  auto after = client.Get("/", cookie);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 303);
  // The same cookie that worked above is now sent to the login, so the server reads the expiry on
  // each request.
  EXPECT_EQ(after->get_header_value("Location"), "/login");
}

TEST_F(Fwserver_Admin, WithTlsTheDashboardSpeaksHttpsAnywhereAndTheCookieIsSecure) {
  const Tls_Files tls = Test_Certificates_Make(folder_.Root() + "/tls");
  ASSERT_TRUE(tls.ok);
  // With TLS a wildcard address is taken; the test reaches it on loopback.
  Dashboard server(folder_.Data(), {"--db", db_, "--tls-cert", tls.server_cert, "--tls-key", tls.server_key},
                   "0.0.0.0:0");
  ASSERT_TRUE(server.Started());
  // Verifies the server certificate against the test CA, so the login below also proves the
  // certificate is served.
  httplib::SSLClient client("127.0.0.1", server.Admin_Port());
  client.set_ca_cert_path(tls.ca_cert.c_str());
  client.enable_server_certificate_verification(true);
  auto res = client.Post("/login", httplib::Params{{"user", "maker"}, {"password", kPassword}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 303);
  EXPECT_NE(res->get_header_value("Set-Cookie").find("; Secure"), std::string::npos);
  // Plain http is not spoken there.
  auto plain = server.Admin().Get("/login");
  EXPECT_TRUE(!plain || plain->status != 200);
}

TEST_F(Fwserver_Admin, BehindTheShippedNginxSiteTheCookieIsSecureAndTheClientIsWhoNginxSaw) {
  const Tls_Files tls = Test_Certificates_Make(folder_.Root() + "/tls");
  ASSERT_TRUE(tls.ok);
  auto server = Serve();
  const QString dir = QString::fromStdString(folder_.Root() + "/nginx");
  ::setenv("QUELTA_NGINX_ADMIN", ("127.0.0.1:" + std::to_string(server->Admin_Port())).c_str(), 1);
  // The arguments are the folder for nginx's files, the data folder, the certificate, the key and
  // the public address. An empty optional means the start failed.
  const std::optional<std::string> started = Script_Run(
      "nginx_front.sh",
      {"start", dir, QString::fromStdString(folder_.Data()), QString::fromStdString(tls.server_cert),
       QString::fromStdString(tls.server_key), QString("127.0.0.1:%1").arg(server->Port())});
  ::unsetenv("QUELTA_NGINX_ADMIN");
  ASSERT_TRUE(started);
  // Stops nginx on every way out of the test, including a failed ASSERT below.
  struct Stop {
    QString dir;
    ~Stop() { Script_Run("nginx_front.sh", {"stop", dir}); }
  } stop{dir};
  // The script writes the admin port it chose into "admin_port" in its folder. A missing file
  // gives atoi 0 and a failed connection.
  httplib::Client client("https://127.0.0.1:" +
                         std::to_string(std::atoi(Read_File(dir.toStdString() + "/admin_port").c_str())));
  client.set_ca_cert_path(tls.ca_cert.c_str());
  client.enable_server_certificate_verification(true);
  auto res = Login(client, "maker", kPassword);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 303);
  EXPECT_NE(res->get_header_value("Set-Cookie").find("; Secure"), std::string::npos);
  auto page = client.Get("/", httplib::Headers{{"Cookie", Session_Cookie(res)}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_TRUE(page->has_header("Content-Security-Policy"));
  // A client that names another address each time is still the one address nginx saw.
  for (int i = 0; i < 5; ++i) {
    auto guess = Login(client, "maker", "guess " + std::to_string(i),
                       {{"X-Forwarded-For", "198.51.100." + std::to_string(i)}});
    ASSERT_TRUE(guess);
    EXPECT_EQ(guess->status, 401) << i;
  }
  // This sixth attempt names a sixth address yet is held, so the five guesses counted against one
  // address, the one nginx saw.
  auto held = Login(client, "maker", kPassword, {{"X-Forwarded-For", "198.51.100.99"}});
  ASSERT_TRUE(held);
  EXPECT_EQ(held->status, 429);
}

TEST_F(Fwserver_Admin, FailedLoginsHoldTheAddressBack) {
  auto server = Serve();
  auto client = server->Admin();
  // Two test-network addresses. From a direct loopback client, the server takes the client's
  // address from this header.
  const httplib::Headers first{{"X-Forwarded-For", "192.0.2.7"}}, second{{"X-Forwarded-For", "192.0.2.8"}};
  for (int i = 0; i < 5; ++i) {
    auto res = Login(client, "maker", "guess " + std::to_string(i), first);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401) << i;
  }
  // Now even the right password is not looked at from there...
  auto held = Login(client, "maker", kPassword, first);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->status, 429);
  // Retry-After is in seconds, so the hold asks for 15 minutes.
  EXPECT_EQ(held->get_header_value("Retry-After"), "900");
  // A held login sets no cookie, even with the right password.
  EXPECT_FALSE(held->has_header("Set-Cookie"));
  // ...while another address still logs in.
  auto other = Login(client, "maker", kPassword, second);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 303);
}

TEST_F(Fwserver_Admin, ChangesNeedTheSessionsFormToken) {
  auto server = Serve();
  auto client = server->Admin();
  const httplib::Headers cookie = Logged_In(*server);
  const std::string release = "/release?model=QD-2080&version=1.05";
  auto page = client.Get(release, cookie);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->status, 200);
  const std::string csrf = Csrf_Of(page->body);
  // The token is 64 hex digits, like the session key.
  ASSERT_EQ(csrf.size(), 64u);
  // The release starts as "offered", which the refused posts below must leave as it is.
  EXPECT_EQ(Text_Of(page->body, "state"), "offered");
  // Another session's token does not do either.
  auto other = client.Get("/", Logged_In(*server));
  ASSERT_TRUE(other);
  const std::string foreign = Csrf_Of(other->body);
  ASSERT_NE(foreign, csrf);
  struct Case {
    std::string token;
    bool send;
  };
  // The tried tokens are: no field, an empty field, another live session's token, this token less
  // its first digit (63 digits), and 64 zeros. Every one must get 403.
  for (const Case& c : {Case{"", false}, Case{"", true}, Case{foreign, true}, Case{csrf.substr(1), true},
                        Case{std::string(64, '0'), true}}) {
    httplib::Params form{{"model", "QD-2080"}, {"version", "1.05"}};
    // Without this, the "no field" case sends no csrf entry at all.
    if (c.send) form.emplace("csrf", c.token);
    auto res = client.Post("/release/hold", cookie, form);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403) << c.token;
  }
  auto unchanged = client.Get(release, cookie);
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(Text_Of(unchanged->body, "state"), "offered");

  auto hold = client.Post("/release/hold", cookie,
                          httplib::Params{{"model", "QD-2080"}, {"version", "1.05"}, {"csrf", csrf}});
  ASSERT_TRUE(hold);
  EXPECT_EQ(hold->status, 303);
  auto share = client.Post(
      "/release/share", cookie,
      httplib::Params{{"model", "QD-2080"}, {"version", "1.05"}, {"percent", "20"}, {"csrf", csrf}});
  ASSERT_TRUE(share);
  EXPECT_EQ(share->status, 303);
  // 101, -1, text, empty and 20.5 are each refused with 400.
  for (const char* bad : {"101", "-1", "abc", "", "20.5"}) {
    auto res = client.Post(
        "/release/share", cookie,
        httplib::Params{{"model", "QD-2080"}, {"version", "1.05"}, {"percent", bad}, {"csrf", csrf}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << bad;
  }
  auto changed = client.Get(release, cookie);
  ASSERT_TRUE(changed);
  EXPECT_EQ(Text_Of(changed->body, "state"), "held");
  // Only the first four characters are compared, so text after "20 %" does not matter.
  EXPECT_EQ(Text_Of(changed->body, "share").substr(0, 4), "20 %");
  // Who did what is on the changes page.
  auto audit = client.Get("/audit", cookie);
  ASSERT_TRUE(audit);
  // Case-insensitive, so the action names may be shown in any case.
  EXPECT_TRUE(std::regex_search(
      audit->body,
      std::regex("<td>maker</td><td>QD-2080</td><td>1.05</td><td>hold</td>", std::regex::icase)));
  EXPECT_TRUE(std::regex_search(
      audit->body,
      std::regex("<td>maker</td><td>QD-2080</td><td>1.05</td><td>share</td>", std::regex::icase)));
}

TEST_F(Fwserver_Admin, PagesCountTheReportsAndEscapeTheirTexts) {
  auto server = Serve();
  auto reports = server->Public();
  struct Sent {
    const char* target;
    int times;
  };
  // The expected counts for QD-2080 1.05 work out as follows. ok = 3 + 1 (a lowercase model) = 4.
  // ng = 1 fail count + 2 fail infos with error 21 = 3. Error 1010 is sent twice, is shown under
  // notrun and is not counted. The five 1.04 reports belong to another release. The last entry is
  // the escaped release from catalog section b.
  const Sent sent[] = {
      {"/corvell/put_succ_count.asp?u_os=XP&u_model=QD-2080&u_ver=1.05", 3},
      {"/corvell/put_succ_count.asp?u_os=XP&u_model=qd-2080&u_ver=1.05", 1},  // models in any case
      {"/corvell/put_fail_count.asp?u_os=VISTA&u_model=QD-2080&u_ver=1.05", 1},
      {"/corvell/put_fail_info.asp?u_os=%3Cb%3EOS&u_model=QD-2080&u_ver=1.05&u_err=21", 2},
      {"/corvell/put_fail_info.asp?u_os=XP&u_model=QD-2080&u_ver=1.05&u_err=1010", 2},  // never ran
      {"/corvell/put_fail_info.asp?u_os=XP&u_model=QD-2080&u_ver=1.04&u_err=21", 5},    // another version
      {"/corvell/put_succ_count.asp?u_os=XP&u_model=%3Cb%3EQD%26X%3C%2Fb%3E&u_ver=2.0%22%3Ci%3E", 1},
  };
  for (const Sent& s : sent)
    for (int i = 0; i < s.times; ++i) {
      auto res = reports.Get(s.target);
      // Each report, including the one with markup, must be taken with 200 before the page is
      // read.
      ASSERT_TRUE(res && res->status == 200) << s.target;
    }
  auto client = server->Admin();
  const httplib::Headers cookie = Logged_In(*server);
  auto page = client.Get("/release?model=QD-2080&version=1.05", cookie);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->status, 200);
  EXPECT_EQ(Text_Of(page->body, "ok"), "4");
  EXPECT_EQ(Text_Of(page->body, "ng"), "3");
  EXPECT_EQ(Text_Of(page->body, "notrun"), "2");
  // ng over all counted runs: 3 / (4 + 3) = 42.857…, shown to one decimal as 42.9 %.
  EXPECT_EQ(Text_Of(page->body, "ngshare"), "42.9 %");
  EXPECT_NE(page->body.find("<td>21</td><td class=\"n\">2</td>"), std::string::npos);
  EXPECT_NE(page->body.find("<td>1010 (never ran, not counted)</td><td class=\"n\">2</td>"),
            std::string::npos);
  // The OS "<b>OS" from the error-21 reports is shown escaped, with its 2.
  EXPECT_NE(page->body.find("<td>&lt;b&gt;OS</td><td class=\"n\">2</td>"), std::string::npos);
  // Today's point of each series.
  for (const char* series : {"<circle class=\"ok\"", "<circle class=\"ng\""}) {
    const std::string& body = page->body;
    // A second find, starting just after the first, must fail. So each series has exactly one
    // point, since every report was sent just now.
    const size_t first = body.find(series);
    EXPECT_NE(first, std::string::npos) << series;
    EXPECT_EQ(body.find(series, first + 1), std::string::npos) << series;
  }

  auto list = client.Get("/", cookie);
  ASSERT_TRUE(list);
  // No raw markup from catalog section b reaches the list page.
  EXPECT_EQ(list->body.find("<b>"), std::string::npos);
  EXPECT_EQ(list->body.find("<i>"), std::string::npos);
  // '&' becomes &amp; as well as '<' and '>' being escaped.
  EXPECT_NE(list->body.find("&lt;b&gt;QD&amp;X&lt;/b&gt;"), std::string::npos);
  EXPECT_NE(list->body.find("2.0&quot;&lt;i&gt;"), std::string::npos);
  // The link to the escaped release leads to its page, counted.
  auto odd = client.Get("/release?model=%3Cb%3EQD%26X%3C%2Fb%3E&version=2.0%22%3Ci%3E", cookie);
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->status, 200);
  EXPECT_EQ(Text_Of(odd->body, "ok"), "1");
  // A version that the catalog lacks gives 404, not an empty page.
  auto missing = client.Get("/release?model=QD-2080&version=9.9", cookie);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

TEST_F(Fwserver_Admin, CountsStayRightWhileReportsKeepComing) {
  auto server = Serve();
  auto client = server->Admin();
  const httplib::Headers cookie = Logged_In(*server);
  const std::string release = "/release?model=QD-2080&version=1.05";
  // More reports than the dashboard reads afresh each time, written straight into the store.
  constexpr int kStored = 2500;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(db_.c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  std::string sql = "BEGIN;";
  for (int i = 1; i <= kStored; ++i) {
    // Every fifth id is a failure: 2500 / 5 = 500 failures and 2000 successes.
    const std::string id = std::to_string(i), script = i % 5 ? "put_succ_count.asp" : "put_fail_count.asp";
    // Each report gets the two items the counts are keyed on, u_model and u_ver.
    sql += "INSERT INTO reports(id, time, script, query) VALUES (" + id + ", '2026-11-20 10:00:00', '" +
           script + "', '');INSERT INTO report_items VALUES (" + id + ", 0, 'u_model', 'QD-2080'), (" + id +
           ", 1, 'u_ver', '1.05');";
  }
  // A single transaction, so the server sees all 2500 rows or none.
  ASSERT_EQ(sqlite3_exec(db, (sql + "COMMIT;").c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  auto first = client.Get(release, cookie);
  ASSERT_TRUE(first);
  // The first look counts all stored rows.
  EXPECT_EQ(Text_Of(first->body, "ok"), "2000");
  EXPECT_EQ(Text_Of(first->body, "ng"), "500");
  // Reports that come later are counted on the next look, and none twice.
  auto reports = server->Public();
  for (int i = 0; i < 3; ++i) {
    auto res = reports.Get("/corvell/put_fail_count.asp?u_os=XP&u_model=QD-2080&u_ver=1.05");
    ASSERT_TRUE(res && res->status == 200);
  }
  // Both looks must show 500 + 3 = 503. The second look proves the newer reports are not added
  // again.
  for (int look = 0; look < 2; ++look) {
    auto next = client.Get(release, cookie);
    ASSERT_TRUE(next);
    EXPECT_EQ(Text_Of(next->body, "ok"), "2000");
    EXPECT_EQ(Text_Of(next->body, "ng"), "503");
  }
}

TEST_F(Fwserver_Admin, OddRequestsGetClearAnswers) {
  auto server = Serve();
  auto client = server->Admin();
  const httplib::Headers cookie = Logged_In(*server);
  struct Case {
    const char* method;
    const char* path;
    std::string body;
    const char* type;
    int status;
  };
  // The cases are: a 20000-byte form gives 413; a non-form body to /login gives 415; PUT, DELETE
  // and a POST to / give 405; an unknown path gives 404; a GET on a change path gives 405.
  const Case cases[] = {
      {"POST", "/login", std::string(20000, 'a'), "application/x-www-form-urlencoded", 413},
      {"POST", "/login", "user=maker", "text/plain", 415},
      {"PUT", "/", "", "text/plain", 405},
      {"DELETE", "/", "", "text/plain", 405},
      {"POST", "/", "a=b", "application/x-www-form-urlencoded", 405},
      {"GET", "/nowhere", "", "", 404},
      {"GET", "/release/hold", "", "", 405},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    httplib::Request req;
    req.method = c.method;
    req.path = c.path;
    // The session cookie is sent, so these answers are not just the redirect to the login.
    req.headers = cookie;
    req.body = c.body;
    // An empty type sends no Content-Type header at all.
    if (*c.type) req.set_header("Content-Type", c.type);
    auto res = client.send(req);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    // Error answers carry the security policy too.
    EXPECT_TRUE(res->has_header("Content-Security-Policy"));
  }
}

TEST(Fwserver_Admin_Postgres, UsersAndSessionsLiveInTheDatabase) {
  Pg_Cluster cluster;
  ASSERT_TRUE(cluster.Started());
  // An empty string means no database could be made.
  const std::string db = cluster.Database("admin");
  ASSERT_FALSE(db.empty());
  Data_Folder folder;
  folder.Write("catalog.ini", kCatalog);
  ASSERT_EQ(User_Add({"add", "maker", "--db", db, folder.Data()}, std::string(kPassword) + "\n"), 0);
  // The stored hash begins with the argon2id prefix rather than the password.
  EXPECT_EQ(Pg_Cluster::Value(db, "SELECT substr(hash, 1, 10) FROM admin_users WHERE name = 'maker'"),
            "$argon2id$");
  // A session made through one server holds on another on the same database.
  Dashboard first(folder.Data(), {"--db", db});
  // Both servers use the same database and data folder.
  Dashboard second(folder.Data(), {"--db", db});
  ASSERT_TRUE(first.Started() && second.Started());
  auto one = first.Admin();
  auto res = Login(one, "maker", kPassword);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 303);
  auto two = second.Admin();
  auto page = two.Get("/", {{"Cookie", Session_Cookie(res)}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  // One login made exactly one row, and using the session on the other server added none.
  EXPECT_EQ(Pg_Cluster::Value(db, "SELECT COUNT(*) FROM admin_sessions"), "1");
  // The counts read PostgreSQL as they read SQLite.
  auto reports = first.Public();
  // A success, an error-21 failure with a lowercase model, and an error-1012 report. Like 1010,
  // error 1012 counts under notrun, which gives 1, 1 and 1.
  for (const char* target : {"/corvell/put_succ_count.asp?u_os=XP&u_model=QD-2080&u_ver=1.05",
                             "/corvell/put_fail_info.asp?u_os=XP&u_model=qd-2080&u_ver=1.05&u_err=21",
                             "/corvell/put_fail_info.asp?u_os=XP&u_model=QD-2080&u_ver=1.05&u_err=1012"}) {
    auto sent = reports.Get(target);
    ASSERT_TRUE(sent && sent->status == 200) << target;
  }
  // Read through the second server, while the reports went to the first.
  auto counted = two.Get("/release?model=QD-2080&version=1.05", {{"Cookie", Session_Cookie(res)}});
  ASSERT_TRUE(counted);
  EXPECT_EQ(Text_Of(counted->body, "ok"), "1");
  EXPECT_EQ(Text_Of(counted->body, "ng"), "1");
  EXPECT_EQ(Text_Of(counted->body, "notrun"), "1");
  // Only the key's digest is stored.
  const std::string key = Session_Cookie(res).substr(8);
  EXPECT_EQ(Pg_Cluster::Value(db, "SELECT COUNT(*) FROM admin_sessions WHERE key_hash = '" + key + "'"), "0");
}

}  // namespace
}  // namespace quelta::test
