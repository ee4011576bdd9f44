// tray_move: moves the tray of a drive as the install prompt does and prints what the
// platform layer made of it: done, locked or failed. For checks against a real kernel.
// Usage: tray_move <device path> open|close
#include <cstdio>
#include <string>

#include "platform/optical.h"

int main(int argc, char** argv) {
  using quelta::platform::Tray_Move;
  const std::string how = argc == 3 ? argv[2] : "";
  if (how != "open" && how != "close") {
    std::fprintf(stderr, "usage: tray_move <device path> open|close\n");
    return 2;
  }
  const Tray_Move move = how == "open" ? quelta::platform::Optical_Tray_Open(argv[1])
                                       : quelta::platform::Optical_Tray_Close(argv[1]);
  std::puts(move == Tray_Move::Done ? "done" : move == Tray_Move::Locked ? "locked" : "failed");
  return move == Tray_Move::Done ? 0 : 1;
}
