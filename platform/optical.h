// Optical drives of this machine: the list with model, firmware revision and serial,
// whether a readable disc is in, and the trays.
//
// Real drives are /dev/sr* (data from sysfs and the CD-ROM ioctls). When $QUELTA_OPTICAL
// is set, the drives are simulated from that file instead (format in
// tools/drvprobe/README.md); tray moves then rewrite its tray= lines.
#pragma once
#include <string>
#include <vector>

namespace quelta::platform {

struct Optical_Drive {
  std::string path;      // device path, "/dev/sr0"
  std::string model;     // vendor and model as the drive reports them, trimmed
  std::string revision;  // firmware revision
  std::string serial;    // unit serial number; empty when the drive gives none
  bool oem = false;      // built for a PC maker
  bool disc_ready = false;
  bool tray_open = false;
};

// Every optical drive, in system order (sr0, sr1, ... sr10). Never fails: a drive or a
// simulation file that cannot be read gives fewer drives or none.
std::vector<Optical_Drive> Optical_Drives();

// Opens or closes the tray of the drive with this device path; true when done. A path
// that is not one of the optical drives is refused.
bool Optical_Tray_Open(const std::string& path);
bool Optical_Tray_Close(const std::string& path);

}  // namespace quelta::platform
