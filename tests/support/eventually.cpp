/*
 * Polls the condition every 20 ms while events run, and checks once more after the time is up.
 */
#include "tests/support/eventually.h"

#include "platform/events.h"

namespace quelta::test {

bool Eventually(const std::function<bool()>& condition, int ms) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (condition()) return true;
    platform::Events_Wait(20);
  }
  return condition();
}

}  // namespace quelta::test
