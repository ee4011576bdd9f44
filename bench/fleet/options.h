// The fleet benchmark's command line.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/fleet/fleet.h"
#include "bench/fleet/rollout_tool.h"

namespace quelta::fleet {

struct Options {
  int front_port = 0;
  std::string ca_file;
  std::vector<int> direct_ports;
  std::string fwserver, db, data;
  Release release;
  std::vector<Model_Weight> models;
  size_t pcs = 10000;
  Draw draw;
  std::vector<int> shares = {1, 5, 10, 25, 50, 100};
  uint64_t seed = 1;
  int threads = 16;
  int report_threads = 4;
  int install_ms = 5000;
  int cache_seconds = 6;
};

// False, after saying why on stderr, on a bad command line.
bool Options_Parse(int argc, char** argv, Options* o);

}  // namespace quelta::fleet
