// fwserver: serves the update server's paths from a data folder (on 127.0.0.1 unless --listen
// says otherwise).
// First line on stdout: "port=<N>". Ends cleanly on SIGTERM or SIGINT. With --publish it
// publishes a program release into the data folder instead and ends; keygen makes a key pair
// and sign-release signs a data folder's records and release with the release key.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "tools/fwserver/admin_dashboard.h"
#include "tools/fwserver/admin_user.h"
#include "tools/fwserver/catalog.h"
#include "tools/fwserver/http_server.h"
#include "tools/fwserver/options.h"
#include "tools/fwserver/publish.h"
#include "tools/fwserver/record_signatures.h"
#include "tools/fwserver/report_store.h"
#include "tools/fwserver/rollout.h"
#include "tools/fwserver/routes.h"
#include "tools/fwserver/sign_release.h"
#include "tools/fwserver/signing.h"

namespace fs = std::filesystem;

namespace {

// Replies still being written when the end was asked for get this long to finish.
constexpr auto kEndGrace = std::chrono::seconds(10);
constexpr int kCatalogLook = 1000;  // ms

bool Text_File_Read(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  text = all.str();
  return in.good() || in.eof();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace fwserver;
  if (argc >= 2 && std::string(argv[1]) == "keygen") {
    const bool release = argc == 4 && std::string(argv[2]) == "--release";
    if (argc != 3 + release || std::string(argv[argc - 1]).rfind("--", 0) == 0) {
      std::fputs(Usage_Text(), stderr);
      return 2;
    }
    return Keygen(argv[argc - 1], release ? Key_Kind::Release : Key_Kind::Online, std::cout, std::cerr);
  }
  if (argc >= 2 && std::string(argv[1]) == "admin-user")
    return Admin_User_Command(argc - 2, argv + 2, std::cin, std::cout, std::cerr);
  if (argc >= 2 && std::string(argv[1]) == "rollout")
    return Rollout_Command(argc - 2, argv + 2, std::cout, std::cerr);
  if (argc >= 2 && std::string(argv[1]) == "sign-release") {
    std::string error;
    const auto args = Sign_Release_Parse(argc - 2, argv + 2, error);
    if (!args) {
      std::fprintf(stderr, "fwserver: %s\n%s", error.c_str(), Usage_Text());
      return 2;
    }
    return Sign_Release(args->key_file, args->data_folder, std::cout, std::cerr);
  }
  Parse_Result parsed = Options_Parse(argc, argv);
  if (parsed.help) {
    std::fputs(Usage_Text(), stdout);
    return 0;
  }
  if (!parsed.options) {
    std::fprintf(stderr, "fwserver: %s\n%s", parsed.error.c_str(), Usage_Text());
    return 2;
  }
  if (!parsed.options->publish.empty())
    return Publish(parsed.options->publish, parsed.options->data_folder, parsed.options->version, std::cout,
                   std::cerr);
  Server_Context ctx;
  ctx.options = *parsed.options;
  std::error_code ec;
  ctx.root = fs::canonical(ctx.options.data_folder, ec);
  if (ec || !fs::is_directory(ctx.root)) {
    std::fprintf(stderr, "fwserver: no data folder %s\n", ctx.options.data_folder.c_str());
    return 2;
  }
  if (ctx.options.stats) return Stats_Print(ctx.options.db_path, std::cout, std::cerr);
  if (ctx.options.reports) return Reports_Print(ctx.options.db_path, std::cout, std::cerr);

  // Signals are taken by one thread with sigwait; every other thread keeps them blocked.
  sigset_t end_signals;
  sigemptyset(&end_signals);
  sigaddset(&end_signals, SIGTERM);
  sigaddset(&end_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &end_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::string why;
  // One database connection per worker thread at the most.
  std::unique_ptr<Report_Store> reports =
      Report_Store_Open(ctx.options.db_path, ctx.options.limits.threads, why);
  if (!reports) {
    // The address of a database may hold a password: only a file's name is told.
    std::fprintf(stderr, "fwserver: report store %s: %s\n",
                 Is_Postgres_Address(ctx.options.db_path) ? "(PostgreSQL)" : ctx.options.db_path.c_str(),
                 why.c_str());
    return 1;
  }
  Stop_Flag stop;
  Catalog_Service catalog(ctx.root / "catalog.ini", ctx.root / kCatalogSignaturesName);
  ctx.catalog = &catalog;
  Rollout rollout(*reports, catalog, {ctx.options.hold_min_reports, ctx.options.hold_ng_percent});
  ctx.rollout = &rollout;
  ctx.reports = reports.get();
  ctx.stop = &stop;
  if (!ctx.options.sign_key.empty()) {
    std::string why;
    ctx.sign_key = Sign_Key_Load(ctx.options.sign_key, why);
    if (!ctx.sign_key) {
      std::fprintf(stderr, "fwserver: %s\n", why.c_str());
      return 2;
    }
  }

  const bool tls = !ctx.options.tls_cert.empty();
  Tls_Pem pem;
  if (tls &&
      !(Text_File_Read(ctx.options.tls_cert, pem.cert) && Text_File_Read(ctx.options.tls_key, pem.key))) {
    std::fprintf(stderr, "fwserver: cannot read certificate %s or key %s\n", ctx.options.tls_cert.c_str(),
                 ctx.options.tls_key.c_str());
    return 2;
  }
  Http_Server server([&ctx](const Http_Request& request) { return Route(ctx, request); });
  if (!server.Bind(ctx.options.listen_host, ctx.options.port, why)) {
    std::fprintf(stderr, "fwserver: cannot listen on %s port %d: %s\n", ctx.options.listen_host.c_str(),
                 ctx.options.port, why.c_str());
    return 1;
  }
  if (!server.Start(ctx.options.limits, pem, why)) {
    std::fprintf(stderr, "fwserver: %s (certificate %s, key %s)\n", why.c_str(), ctx.options.tls_cert.c_str(),
                 ctx.options.tls_key.c_str());
    return tls ? 2 : 1;
  }
  // The dashboard listens on its own address only; its port is the second line.
  Admin_Dashboard dashboard;
  if (ctx.options.admin_port >= 0 && !dashboard.Start(ctx.options, ctx.rollout, pem, why)) {
    std::fprintf(stderr, "fwserver: dashboard: %s\n", why.c_str());
    return 1;
  }
  std::printf("port=%d\n", server.Port());
  if (ctx.options.admin_port >= 0) std::printf("admin_port=%d\n", dashboard.Port());
  std::fflush(stdout);
  const bool v6 = ctx.options.listen_host.find(':') != std::string::npos;
  std::fprintf(stderr, "fwserver: serving %s on %s://%s%s%s:%d%s\n", ctx.root.c_str(), tls ? "https" : "http",
               v6 ? "[" : "", ctx.options.listen_host.c_str(), v6 ? "]" : "", server.Port(),
               ctx.sign_key ? ", metadata signed" : "");

  // The catalogue and its signatures are looked at once a second; a change is read and
  // swapped in whole.
  std::thread catalog_watch([&] {
    bool rollout_failing = false;
    while (!stop.Wait_For(kCatalogLook)) {
      catalog.Refresh();
      // Shares and holds other servers of the store set are served from the next look on;
      // while the store cannot be read the last state stays, said once.
      std::string why;
      const bool read = rollout.Refresh(why);
      if (!read && !rollout_failing)
        std::fprintf(stderr, "fwserver: rollout state not read, the last one stays: %s\n",
                     Printable(why).substr(0, 400).c_str());
      rollout_failing = !read;
    }
  });
  int sig = 0;
  sigwait(&end_signals, &sig);
  std::fprintf(stderr, "fwserver: signal %d, ending\n", sig);
  stop.Set();
  catalog_watch.join();
  // Replies still being written get a while to finish; every report is already committed.
  std::thread last_word([] {
    std::this_thread::sleep_for(kEndGrace);
    std::fprintf(stderr, "fwserver: replies still open, ending anyway\n");
    std::fflush(stderr);
    _exit(0);
  });
  last_word.detach();
  dashboard.Stop();
  server.Stop();
  std::fprintf(stderr, "fwserver: ended\n");
  return 0;
}
