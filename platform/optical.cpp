#include "platform/optical.h"

#include <algorithm>
#include <climits>  // CDSL_CURRENT
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/cdrom.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/profile.h"

#include "platform/text.h"

namespace fs = std::filesystem;

namespace quelta::platform {
namespace {

constexpr size_t kValueLimit = 255;

// Drive texts go into line-based files: control characters become blanks.
std::string Clean(std::string s) {
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return Trim(s);
}

// ---- simulation -------------------------------------------------------------------

const char* Simulation_File() { return std::getenv("QUELTA_OPTICAL"); }

// A section names a device: letters, digits, "_" and "-" only, so "/dev/" + name
// never leaves /dev.
bool Device_Name_Ok(const std::string& name) {
  return !name.empty() && name.size() <= 32 && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '-';
  });
}

// The simulated drives' section names in file order, bad and repeated names left out.
std::vector<std::string> Simulated_Names(const std::string& file) {
  std::vector<std::string> names;
  for (const auto& s : Profile_Sections(file)) {
    if (!Device_Name_Ok(s)) continue;
    if (std::any_of(names.begin(), names.end(), [&](const auto& n) { return Same_Text(n, s); })) continue;
    names.push_back(s);
  }
  return names;
}

// A value without its trailing "; comment" (a ";" at the start or after a blank).
std::string Simulated_Value(const std::string& file, const std::string& section, const std::string& key) {
  std::string v = Profile_Get(file, section, key, kValueLimit).value_or("");
  if (!v.empty() && v.front() == ';') return {};
  for (size_t i = 1; i < v.size(); ++i)
    if (v[i] == ';' && (v[i - 1] == ' ' || v[i - 1] == '\t')) {
      v.resize(i);
      break;
    }
  return Clean(v);
}

std::vector<Optical_Drive> Simulated_Drives(const std::string& file) {
  std::vector<Optical_Drive> drives;
  for (const auto& name : Simulated_Names(file)) {
    Optical_Drive d;
    d.path = "/dev/" + name;
    d.model = Simulated_Value(file, name, "model");
    d.revision = Simulated_Value(file, name, "rev");
    d.serial = Simulated_Value(file, name, "serial");
    d.oem = Same_Text(Simulated_Value(file, name, "oem"), "OEM");
    d.tray_open = Same_Text(Simulated_Value(file, name, "tray"), "open");
    // As with a real drive, an open tray reports no readable disc.
    d.disc_ready = Simulated_Value(file, name, "disc") == "1" && !d.tray_open;
    drives.push_back(std::move(d));
  }
  return drives;
}

// The section of the simulated drive with this device path; none for another path.
std::optional<std::string> Simulated_Name(const std::string& file, const std::string& path) {
  const std::string prefix = "/dev/";
  if (path.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  std::string wanted = path.substr(prefix.size());
  for (const auto& name : Simulated_Names(file))
    if (Same_Text(name, wanted)) return name;
  return std::nullopt;
}

std::optional<Optical_Drive> Simulated_Drive_Of(const std::string& file, const std::string& path) {
  auto name = Simulated_Name(file, path);
  if (!name) return std::nullopt;
  for (auto& d : Simulated_Drives(file))
    if (d.path == "/dev/" + *name) return std::move(d);
  return std::nullopt;
}

Tray_Move Simulated_Tray(const std::string& file, const std::string& path, bool open) {
  auto name = Simulated_Name(file, path);
  if (!name) return Tray_Move::Failed;
  // lock=1 plays a tray the kernel keeps shut, as with a mounted disc.
  if (Simulated_Value(file, *name, "lock") == "1") return Tray_Move::Locked;
  return Profile_Set(file, *name, "tray", open ? "open" : "closed").ok ? Tray_Move::Done : Tray_Move::Failed;
}

// ---- real drives --------------------------------------------------------------------

// "sr" followed by a number; the number, or -1 for any other name.
long Sr_Number(const std::string& name) {
  if (name.size() < 3 || name.compare(0, 2, "sr") != 0 || name.size() > 12) return -1;
  if (name.find_first_not_of("0123456789", 2) != std::string::npos) return -1;
  return std::stol(name.substr(2));
}

std::vector<std::string> Real_Names() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/sys/block", ec)) {
    std::string name = entry.path().filename().string();
    if (Sr_Number(name) >= 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end(),
            [](const auto& a, const auto& b) { return Sr_Number(a) < Sr_Number(b); });
  return names;
}

std::string Sysfs_Text(const std::string& name, const std::string& file) {
  std::ifstream in("/sys/block/" + name + "/device/" + file);
  std::string line;
  std::getline(in, line);
  return Clean(line);
}

int Open_Device(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }

// Unit serial number page (INQUIRY, EVPD, page 0x80); empty when the drive gives none.
std::string Unit_Serial(int fd) {
  unsigned char cdb[6] = {0x12, 0x01, 0x80, 0x00, 0xFC, 0x00};
  unsigned char data[0xFC] = {};
  unsigned char sense[32] = {};
  sg_io_hdr_t io{};
  io.interface_id = 'S';
  io.dxfer_direction = SG_DXFER_FROM_DEV;
  io.cmd_len = sizeof(cdb);
  io.cmdp = cdb;
  io.dxfer_len = sizeof(data);
  io.dxferp = data;
  io.mx_sb_len = sizeof(sense);
  io.sbp = sense;
  io.timeout = 5000;
  if (::ioctl(fd, SG_IO, &io) != 0 || (io.info & SG_INFO_OK_MASK) != SG_INFO_OK) return {};
  size_t got = sizeof(data) - static_cast<size_t>(std::max(io.resid, 0));
  if (got < 4 || data[1] != 0x80) return {};
  size_t len = std::min<size_t>(data[3], got - 4);
  return Clean(std::string(reinterpret_cast<const char*>(data + 4), len));
}

Optical_Drive Real_Drive(const std::string& name, const std::string& node) {
  Optical_Drive d;
  d.path = node;
  std::string vendor = Sysfs_Text(name, "vendor");
  std::string model = Sysfs_Text(name, "model");
  d.model = Trim(vendor.empty() ? model : vendor + " " + model);
  d.revision = Sysfs_Text(name, "rev");
  int fd = Open_Device(d.path);
  if (fd >= 0) {
    int status = ::ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT);
    d.disc_ready = status == CDS_DISC_OK;
    d.tray_open = status == CDS_TRAY_OPEN;
    d.serial = Unit_Serial(fd);
    ::close(fd);
  }
  return d;
}

std::vector<Optical_Drive> Real_Drives() {
  std::vector<Optical_Drive> drives;
  for (const auto& name : Real_Names()) drives.push_back(Real_Drive(name, "/dev/" + name));
  return drives;
}

constexpr unsigned kScsiCdromMajor = 11;

// The sr name of the CD/DVD drive whose block device node is at path: the node itself
// (not a link), of the SCSI CD-ROM major, and sysfs names its device srN.
std::optional<std::string> Sr_Name_Of(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return std::nullopt;
  if (major(st.st_rdev) != kScsiCdromMajor) return std::nullopt;
  std::error_code ec;
  fs::path dev = fs::read_symlink(
      "/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)), ec);
  if (ec) return std::nullopt;
  std::string name = dev.filename().string();
  if (Sr_Number(name) < 0) return std::nullopt;
  return name;
}

Tray_Move Real_Tray(const std::string& path, bool open) {
  if (!Sr_Name_Of(path)) return Tray_Move::Failed;
  int fd = Open_Device(path);
  if (fd < 0) return Tray_Move::Failed;
  Tray_Move result = Tray_Move::Done;
  if (::ioctl(fd, open ? CDROMEJECT : CDROMCLOSETRAY, 0) != 0)
    result = errno == EBUSY ? Tray_Move::Locked : Tray_Move::Failed;
  ::close(fd);
  return result;
}

}  // namespace

std::vector<Optical_Drive> Optical_Drives() {
  if (const char* file = Simulation_File()) return Simulated_Drives(file);
  return Real_Drives();
}

std::optional<Optical_Drive> Optical_Drive_Of(const std::string& path, bool simulated_ok) {
  if (const char* file = Simulation_File(); file && simulated_ok) return Simulated_Drive_Of(file, path);
  auto name = Sr_Name_Of(path);
  if (!name) return std::nullopt;
  return Real_Drive(*name, path);
}

Tray_Move Optical_Tray_Open(const std::string& path) {
  if (const char* file = Simulation_File()) return Simulated_Tray(file, path, true);
  return Real_Tray(path, true);
}

Tray_Move Optical_Tray_Close(const std::string& path) {
  if (const char* file = Simulation_File()) return Simulated_Tray(file, path, false);
  return Real_Tray(path, false);
}

}  // namespace quelta::platform
