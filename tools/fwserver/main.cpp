// fwserver: serves the update server's paths from a data folder on 127.0.0.1.
// First line on stdout: "port=<N>". Ends cleanly on SIGTERM or SIGINT. With --publish it
// publishes a program release into the data folder instead and ends.
#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <mutex>
#include <thread>

#include "tools/fwserver/options.h"
#include "tools/fwserver/publish.h"
#include "tools/fwserver/report_store.h"
#include "tools/fwserver/routes.h"
#include "tools/fwserver/signing.h"

namespace fs = std::filesystem;

namespace {

// Replies still being written when the end was asked for get this long to finish.
constexpr auto kEndGrace = std::chrono::seconds(10);

struct Done_Flag {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace fwserver;
  if (argc >= 2 && std::string(argv[1]) == "keygen") {
    if (argc != 3) {
      std::fputs(Usage_Text(), stderr);
      return 2;
    }
    return Keygen(argv[2], std::cout, std::cerr);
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

  Report_Store reports(ctx.options.db_path);
  if (!reports.Ok()) {
    std::fprintf(stderr, "fwserver: report store %s: %s\n", ctx.options.db_path.c_str(),
                 reports.Error().c_str());
    return 1;
  }
  Stop_Flag stop;
  ctx.reports = &reports;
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
  std::unique_ptr<httplib::Server> served;
  if (tls) {
    auto secure =
        std::make_unique<httplib::SSLServer>(ctx.options.tls_cert.c_str(), ctx.options.tls_key.c_str());
    if (!secure->is_valid()) {
      std::fprintf(stderr, "fwserver: cannot use certificate %s with key %s\n", ctx.options.tls_cert.c_str(),
                   ctx.options.tls_key.c_str());
      return 2;
    }
    served = std::move(secure);
  } else {
    served = std::make_unique<httplib::Server>();
  }
  httplib::Server& server = *served;
  server.new_task_queue = [] { return new httplib::ThreadPool(16); };
  // Idle keep-alive connections hold a worker; a short timeout lets the end come soon.
  server.set_keep_alive_timeout(2);
  // A paused download stops reading for a while; do not cut it off at once.
  server.set_write_timeout(60);
  Routes_Install(server, ctx);

  int port = ctx.options.port;
  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port <= 0) {
    std::fprintf(stderr, "fwserver: cannot listen on 127.0.0.1:%d\n", ctx.options.port);
    return 1;
  }
  std::printf("port=%d\n", port);
  std::fflush(stdout);
  std::fprintf(stderr, "fwserver: serving %s on %s://127.0.0.1:%d%s\n", ctx.root.c_str(),
               tls ? "https" : "http", port, ctx.sign_key ? ", metadata signed" : "");

  Done_Flag finished;
  std::atomic<bool> by_signal{false};
  std::thread signal_thread([&] {
    int sig = 0;
    sigwait(&end_signals, &sig);
    {
      std::lock_guard lock(finished.mutex);
      if (finished.done) return;  // woken by main after the server ended on its own
    }
    by_signal = true;
    std::fprintf(stderr, "fwserver: signal %d, ending\n", sig);
    stop.Set();
    std::unique_lock lock(finished.mutex);
    // A signal that comes before the listening loop has started would find nothing to
    // stop: ask again until the loop has ended.
    auto deadline = std::chrono::steady_clock::now() + kEndGrace;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
      lock.unlock();
      server.stop();
      lock.lock();
      ended = finished.cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return finished.done; });
    }
    if (!ended) {
      std::fprintf(stderr, "fwserver: replies still open, ending anyway\n");
      std::fflush(stderr);
      _exit(0);  // every report is already committed
    }
  });

  bool listened = server.listen_after_bind();
  {
    std::lock_guard lock(finished.mutex);
    finished.done = true;
  }
  finished.cv.notify_all();
  if (!by_signal) pthread_kill(signal_thread.native_handle(), SIGTERM);
  signal_thread.join();
  if (!by_signal && !listened) {
    std::fprintf(stderr, "fwserver: server stopped unexpectedly\n");
    return 1;
  }
  std::fprintf(stderr, "fwserver: ended\n");
  return 0;
}
