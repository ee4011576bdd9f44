// Waiting in a test for what another process or a later event brings about.
#pragma once
#include <functional>

namespace quelta::test {

// Waits (events running) until the condition holds; false when it did not within ms.
bool Eventually(const std::function<bool()>& condition, int ms);

}  // namespace quelta::test
