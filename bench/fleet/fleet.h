// The simulated PCs: each keeps its rollout number, drive model and install outcome for the
// whole run, and speaks from a loopback address of its own, so nginx sees one client per PC
// and its per-client limits apply as they would in service.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quelta::fleet {

// How a PC's install of the release ends: the firmware written, the firmware failing, or
// the package never run (the user dismissed the authorization, code 1010), which says
// nothing about the firmware.
enum class Outcome { Ok, Failed, Never_Ran };

struct Pc {
  std::string address;            // 127.x.y.z, its own
  std::string model;              // its one drive's model
  int bucket = 99;                // 0..99, drawn once
  Outcome outcome = Outcome::Ok;  // of its install of the release
  bool consented = false;         // its failures are reported with their code (put_fail_info)
};

// The codes a failure report carries where the user agreed: a write the drive refused, and
// the authorization dismissed, which the hold does not count.
inline constexpr const char* kFirmwareFailedCode = "7";
inline constexpr const char* kNeverRanCode = "1010";

// Shares of the fleet, in percent.
struct Draw {
  double failed = 0;     // installs whose firmware fails
  double never_ran = 0;  // installs whose package never runs (failed + never_ran <= 100)
  double consented = 0;  // users who agreed to send the failure's code and profile
};

struct Model_Weight {
  std::string model;
  int weight = 1;
};

// At most this many PCs: one loopback address each, 127.1.0.1 upwards.
inline constexpr size_t kMaxPcs = 250 * 250 * 4;

// The address of PC index (0-based): 127.(1 + i / 62500).((i / 250) % 250).(i % 250 + 1).
std::string Pc_Address(size_t index);

// count PCs drawn from seed: the rollout number uniform over 0..99, the model by weight, the
// outcome and consent by draw. The same seed gives the same fleet.
std::vector<Pc> Fleet_Make(size_t count, const std::vector<Model_Weight>& models, const Draw& draw,
                           uint64_t seed);

// "A:3,B:1" -> {A,3},{B,1}; a model without ":weight" weighs 1. Empty on a malformed list
// (an empty model, a weight outside 1..1000, a model longer than 64 bytes).
std::vector<Model_Weight> Models_Parse(const std::string& text);

}  // namespace quelta::fleet
