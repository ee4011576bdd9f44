// The maker's hand on the share: `fwserver rollout` run as a maker runs it, and what each
// fwserver process then serves, asked straight (no cache between).
#pragma once
#include <string>
#include <vector>

namespace quelta::fleet {

struct Release {
  std::string model;
  std::string version;
};

// Runs `fwserver rollout --db DB DATA MODEL VERSION share` (share a percent, or "hold" /
// "resume"), waiting at most 60 s. Empty on success, else why not.
std::string Rollout_Set(const std::string& fwserver, const std::string& db, const std::string& data,
                        const Release& release, const std::string& share);

enum class Offer { Yes, No, Error };
// Whether the fwserver at 127.0.0.1:port offers the release to a PC of that rollout number.
Offer Offered(int port, const Release& release, int bucket);

}  // namespace quelta::fleet
