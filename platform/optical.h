// Optical drives of this machine: the list with model, firmware revision and serial,
// whether a readable disc is in, and the trays.
//
// Real drives are /dev/sr* (data from sysfs and the CD-ROM ioctls). When $QUELTA_OPTICAL
// is set, the drives are simulated from that file instead (format in
// tools/drvprobe/README.md); tray moves then rewrite its tray= lines.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace quelta::platform {

// How drvprobe's list (dummy.txt) carries a drive's unread: a remark line before the drive's
// block, ";unread " device path ": " unread. Readers of the list skip remarks; the agent logs it.
inline constexpr const char* kUnreadRemark = ";unread ";

struct Optical_Drive {
  std::string path;      // device path, "/dev/sr0"
  std::string model;     // vendor and model as the drive reports them, trimmed
  std::string revision;  // firmware revision
  std::string serial;    // unit serial number; empty when the drive gives none
  bool oem = false;      // built for a PC maker
  bool disc_ready = false;
  bool tray_open = false;
  // What could not be read, for the log ("serial: /dev/sr1 not opened (Permission
  // denied)"); empty when everything was read.
  std::string unread;
};

// Every optical drive, in system order (sr0, sr1, ... sr10). Never fails: a drive or a
// simulation file that cannot be read gives fewer drives or none.
std::vector<Optical_Drive> Optical_Drives();

// The one drive at this device path, read as in the list, only when it is a CD/DVD drive:
// a block device node (not a link) of the SCSI CD-ROM major whose sysfs entry is an sr
// device. With simulated_ok and $QUELTA_OPTICAL set, the simulated drive of that path.
std::optional<Optical_Drive> Optical_Drive_Of(const std::string& path, bool simulated_ok);

enum class Tray_Move {
  Done,
  Locked,  // the kernel keeps the tray locked (a mounted disc, say)
  Failed,  // not an optical drive, or the drive refused
};

// Opens or closes the tray of the drive with this device path. A path that is not one of
// the optical drives is Failed. A locked tray is reported, never unlocked.
Tray_Move Optical_Tray_Open(const std::string& path);
Tray_Move Optical_Tray_Close(const std::string& path);

}  // namespace quelta::platform
