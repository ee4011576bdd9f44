// Reports from many clients at once, for the tests of either report store.
#pragma once
#include <httplib.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace quelta::test {

// The statuses the clients got.
struct Counts {
  std::atomic<int> ok{0}, unavailable{0}, other{0};
};

// Each client sends its reports one after another, each with its own mark (model QD-<client>,
// version <client>.<n>), to the servers in turn; stops early when stop is set.
inline void Send_Reports(const std::vector<std::string>& bases, int clients, int each, Counts& counts,
                         const std::atomic<bool>* stop = nullptr) {
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      httplib::Client client(bases[c % bases.size()]);
      for (int n = 0; n < each && !(stop && *stop); ++n) {
        std::string target = "/corvell/put_succ_count.asp?u_os=XP&u_model=QD-" + std::to_string(c) +
                             "&u_ver=" + std::to_string(c) + "." + std::to_string(n);
        auto res = client.Get(target.c_str());
        (!res                 ? counts.other
         : res->status == 200 ? counts.ok
         : res->status == 503 ? counts.unavailable
                              : counts.other)++;
      }
    });
  for (auto& t : threads) t.join();
}

}  // namespace quelta::test
