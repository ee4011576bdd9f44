// Writes count keys "<prefix><n>" into [section] of a file, one write at a time.
#include <cstdlib>
#include <string>

#include "platform/profile.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  std::string file = argv[1], section = argv[2], prefix = argv[3];
  int count = std::atoi(argv[4]);
  for (int i = 0; i < count; ++i)
    if (!quelta::platform::Profile_Set(file, section, prefix + std::to_string(i), std::to_string(i)))
      return 1;
  return 0;
}
