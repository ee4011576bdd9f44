/*
 * Builds the simulated fleet from a seed and parses the model list it is drawn from. Fleet_Make
 * gives each PC an address from its index and draws its bucket, model, outcome and consent from
 * one generator.
 */
#include "bench/fleet/fleet.h"

#include <charconv>
#include <random>

namespace quelta::fleet {

std::string Pc_Address(size_t index) {
  // There are 250 hosts per third octet and 250 values per second octet: index 62750 gives
  // 127.2.1.1.
  return "127." + std::to_string(1 + index / 62500) + "." + std::to_string((index / 250) % 250) + "." +
         std::to_string(index % 250 + 1);
}

std::vector<Pc> Fleet_Make(size_t count, const std::vector<Model_Weight>& models, const Draw& draw,
                           uint64_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<int> bucket(0, 99);
  std::vector<int> weights;
  for (const auto& m : models) weights.push_back(m.weight);
  std::discrete_distribution<size_t> model(weights.begin(), weights.end());
  std::uniform_real_distribution<double> percent(0, 100);
  std::bernoulli_distribution consented(draw.consented / 100.0);
  std::vector<Pc> pcs(count);
  for (size_t i = 0; i < count; ++i) {
    pcs[i].address = Pc_Address(i);
    // The draws per PC come in a fixed order from one generator; reordering them changes every
    // fleet for a given seed.
    pcs[i].bucket = bucket(random);
    pcs[i].model = models[model(random)].model;
    const double outcome = percent(random);
    // The outcome is one draw over 0..100 split into bands: with failed 5 and never_ran 10, below
    // 5 fails, 5 to 15 never runs, and the rest succeed.
    pcs[i].outcome = outcome < draw.failed                    ? Outcome::Failed
                     : outcome < draw.failed + draw.never_ran ? Outcome::Never_Ran
                                                              : Outcome::Ok;
    pcs[i].consented = consented(random);
  }
  return pcs;
}

std::vector<Model_Weight> Models_Parse(const std::string& text) {
  std::vector<Model_Weight> out;
  size_t start = 0;
  // The <= lets an empty text or a trailing comma yield an empty item, which the empty-model check
  // then rejects.
  while (start <= text.size()) {
    const size_t comma = text.find(',', start);
    const std::string item =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    Model_Weight m;
    const size_t colon = item.find(':');
    m.model = item.substr(0, colon);
    if (colon != std::string::npos) {
      const std::string w = item.substr(colon + 1);
      const auto [end, error] = std::from_chars(w.data(), w.data() + w.size(), m.weight);
      if (error != std::errc() || end != w.data() + w.size() || m.weight < 1 || m.weight > 1000) return {};
    }
    if (m.model.empty() || m.model.size() > 64) return {};
    out.push_back(m);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

}  // namespace quelta::fleet
