// The simulated PCs: each keeps its rollout number, drive model and install outcome for the
// whole run, and speaks from a loopback address of its own, so nginx sees one client per PC
// and its per-client limits apply as they would in service.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quelta::fleet {

struct Pc {
  std::string address;  // 127.x.y.z, its own
  std::string model;    // its one drive's model
  int bucket = 99;      // 0..99, drawn once
  bool fails = false;   // its install of the release ends NG
};

struct Model_Weight {
  std::string model;
  int weight = 1;
};

// At most this many PCs: one loopback address each, 127.1.0.1 upwards.
inline constexpr size_t kMaxPcs = 250 * 250 * 4;

// The address of PC index (0-based): 127.(1 + i / 62500).((i / 250) % 250).(i % 250 + 1).
std::string Pc_Address(size_t index);

// count PCs drawn from seed: the rollout number uniform over 0..99, the model by weight, a
// failing install with fail_percent (0..100). The same seed gives the same fleet.
std::vector<Pc> Fleet_Make(size_t count, const std::vector<Model_Weight>& models, double fail_percent,
                           uint64_t seed);

// "A:3,B:1" -> {A,3},{B,1}; a model without ":weight" weighs 1. Empty on a malformed list
// (an empty model, a weight outside 1..1000, a model longer than 64 bytes).
std::vector<Model_Weight> Models_Parse(const std::string& text);

}  // namespace quelta::fleet
