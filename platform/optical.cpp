#include "platform/optical.h"

#include <algorithm>
#include <climits>  // CDSL_CURRENT
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/drive_identity.h"
#include "platform/drive_queries.h"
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
    d.unread = Simulated_Value(file, name, "unread");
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
//
// First what sysfs shows everyone, so that a user who may not open the node still gets the
// drive listed; then the node's answers, asked in a child process and awaited no longer
// than kAnswerLimitMs.

constexpr unsigned kScsiCdromMajor = 11;
constexpr int kAnswerLimitMs = 5000;
constexpr size_t kSysfsLimit = 4096;
constexpr int kSysfsDepth = 32;  // device folders walked up at most, looking for the USB device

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

// At most limit bytes of a sysfs file; "" when it cannot be read.
std::string Sysfs_Bytes(const fs::path& file, size_t limit = kSysfsLimit) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string bytes(limit, '\0');
  size_t got = 0;
  while (got < limit) {
    ssize_t n = ::read(fd, bytes.data() + got, limit - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  return bytes;
}

std::string Sysfs_Text(const fs::path& file) {
  std::string bytes = Sysfs_Bytes(file, 256);
  return Drive_Text(bytes.substr(0, bytes.find('\n')));
}

// The drive's block device number as sysfs gives it ("11:0"); 0 when unreadable.
dev_t Sysfs_Device(const std::string& name) {
  unsigned maj = 0, min = 0;
  char end = 0;
  std::string text = Trim(Sysfs_Bytes("/sys/block/" + name + "/dev", 32));
  if (std::sscanf(text.c_str(), "%u:%u%c", &maj, &min, &end) != 2) return 0;
  return makedev(maj, min);
}

// Numbers of a folder name made of a prefix and numbers between separators: "ata3" with
// prefix "ata" and separator '.', or "2:0:1:0" with prefix "" and ':'.
std::vector<unsigned> Name_Numbers(const std::string& name, const char* prefix, char separator) {
  if (!Starts_With(name, prefix)) return {};
  std::vector<unsigned> numbers;
  size_t at = std::strlen(prefix);
  while (numbers.size() < 8) {
    size_t end = name.find(separator, at);
    std::string part = name.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (part.empty() || part.size() > 9 || part.find_first_not_of("0123456789") != std::string::npos)
      return {};
    numbers.push_back(static_cast<unsigned>(std::stoul(part)));
    if (end == std::string::npos) return numbers;
    at = end + 1;
  }
  return {};
}

bool Inside(const fs::path& path, const fs::path& folder) {
  auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return f == folder.end();
}

struct Ata_Port {
  fs::path folder;  // ".../ata3"
  unsigned number = 0;
};

// The libata port a drive's device (real sysfs path) is on; none when not behind libata.
std::optional<Ata_Port> Ata_Port_Of(const fs::path& device) {
  std::optional<Ata_Port> port;
  fs::path walked;
  for (const auto& part : device) {
    walked /= part;
    if (auto n = Name_Numbers(part.string(), "ata", '.'); n.size() == 1) port = Ata_Port{walked, n[0]};
  }
  return port;
}

// The libata identify data (sysfs hex text) of the drive at device: the ata_device entry
// on its port named devP.D for device D of port P (the SCSI target), or devP.L.0 for link
// L behind a port multiplier (the SCSI channel); else the port's only entry.
std::string Ata_Identify_Text(const fs::path& device, const Ata_Port& port) {
  std::vector<fs::path> on_port;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/sys/class/ata_device", ec)) {
    std::error_code real_ec;
    fs::path real = fs::canonical(entry.path(), real_ec);
    if (!real_ec && Inside(real, port.folder)) on_port.push_back(real);
  }
  auto address = Name_Numbers(device.filename().string(), "", ':');  // host:channel:target:lun
  if (address.size() == 4) {
    std::string wanted = "dev" + std::to_string(port.number) + "." +
                         (address[1] == 0 ? std::to_string(address[2]) : std::to_string(address[1]) + ".0");
    for (const auto& entry : on_port)
      if (entry.filename() == wanted) return Sysfs_Bytes(entry / "id");
  }
  return on_port.size() == 1 ? Sysfs_Bytes(on_port.front() / "id") : std::string();
}

// The serial of the USB device the drive is part of: the first folder above it that is a
// USB device (it has idVendor). Empty for a drive not on USB.
std::string Usb_Serial(const fs::path& device) {
  fs::path folder = device.parent_path();
  for (int i = 0; i < kSysfsDepth && Inside(folder, "/sys/devices") && folder != "/sys/devices"; ++i) {
    std::error_code ec;
    if (fs::exists(folder / "idVendor", ec)) return Sysfs_Text(folder / "serial");
    folder = folder.parent_path();
  }
  return {};
}

struct Real_Read {
  Optical_Drive drive;
  Drive_Query query;
  bool model_missing = false;
};

// What sysfs shows of drive name, and what its node is to be asked.
Real_Read Sysfs_Read(const std::string& name, const std::string& node, dev_t device, bool follow_links) {
  Real_Read r;
  Optical_Drive& d = r.drive;
  d.path = node;
  const fs::path sysfs = "/sys/block/" + name + "/device";
  std::string vendor = Sysfs_Text(sysfs / "vendor");
  std::string model = Sysfs_Text(sysfs / "model");
  d.revision = Sysfs_Text(sysfs / "rev");
  if (vendor.empty() && model.empty()) {
    auto inquiry = Inquiry_Identity_Of(Sysfs_Bytes(sysfs / "inquiry", 96));
    vendor = inquiry.vendor;
    model = inquiry.product;
    if (d.revision.empty()) d.revision = inquiry.revision;
  }
  d.model = Trim(vendor.empty() ? model : vendor + " " + model);
  r.model_missing = d.model.empty();

  std::error_code ec;
  fs::path real = fs::canonical(sysfs, ec);
  auto port = ec ? std::nullopt : Ata_Port_Of(real);
  d.serial = Unit_Serial_Of(Sysfs_Bytes(sysfs / "vpd_pg80", 4 + 255));
  if (d.serial.empty() && port)
    d.serial = Ata_Identity_Of(Ata_Words_Of_Hex(Ata_Identify_Text(real, *port))).serial;
  if (d.serial.empty() && !ec) d.serial = Usb_Serial(real);

  r.query.node = node;
  r.query.device = device;
  r.query.follow_links = follow_links;
  r.query.unit_serial = d.serial.empty();
  r.query.ata_identify = d.serial.empty() && port.has_value();
  return r;
}

std::string Error_Text(int error) { return std::generic_category().message(error); }

// What keeps a drive's node from answering; empty when it answered.
std::string Node_Failure(const Drive_Query& q, const Drive_Reply& reply) {
  if (!reply.answered)
    return q.node + " did not answer within " + std::to_string(kAnswerLimitMs / 1000) + " s";
  if (reply.error == kNotThisDevice) return q.node + " is not this drive's device node";
  if (reply.error != 0) return q.node + " not opened (" + Error_Text(reply.error) + ")";
  return {};
}

// Why a question got no answer: empty when it got one (an empty one included).
std::string Reply_Failure(const Drive_Query& q, const Drive_Reply& reply, const char* what) {
  if (!reply.answered) return Node_Failure(q, reply);
  if (reply.error != 0) return std::string(what) + " not read (" + Error_Text(reply.error) + ")";
  return {};
}

void Add_Unread(std::string& unread, const std::string& what, const std::string& why) {
  if (why.empty()) return;
  if (!unread.empty()) unread += "; ";
  unread += what + ": " + why;
}

// Fills in the node's answers; unread says what is still missing and why.
void Node_Read(Real_Read& r, const Drive_Replies& replies) {
  Optical_Drive& d = r.drive;
  const Drive_Query& q = r.query;
  if (r.model_missing) Add_Unread(d.unread, "model", "not in sysfs");
  if (q.device == 0) {
    Add_Unread(d.unread, q.unit_serial ? "serial, disc and tray" : "disc and tray",
               "no device number in sysfs");
    return;
  }
  if (std::string why = Node_Failure(q, replies.open); !why.empty()) {
    Add_Unread(d.unread, q.unit_serial ? "serial, disc and tray" : "disc and tray", why);
    return;
  }
  if (replies.status.answered && replies.status.error == 0 && replies.status.data.size() == 1) {
    int status = static_cast<unsigned char>(replies.status.data[0]);
    d.disc_ready = status == CDS_DISC_OK;
    d.tray_open = status == CDS_TRAY_OPEN;
  } else {
    Add_Unread(d.unread, "disc and tray", Reply_Failure(q, replies.status, "drive status"));
  }
  if (!q.unit_serial) return;
  d.serial = Unit_Serial_Of(replies.unit_serial.data);
  if (d.serial.empty() && q.ata_identify)
    d.serial = Ata_Identity_Of(Ata_Words_Of(replies.ata_identify.data)).serial;
  if (!d.serial.empty()) return;
  std::string why = Reply_Failure(q, replies.unit_serial, "unit serial page");
  if (q.ata_identify) {
    std::string ata = Reply_Failure(q, replies.ata_identify, "ATA identify data");
    if (!ata.empty() && ata != why) why += (why.empty() ? "" : ", ") + ata;
  }
  Add_Unread(d.unread, "serial", why);
}

std::vector<Optical_Drive> Real_Read_All(std::vector<Real_Read> reads) {
  std::vector<Drive_Query> queries;
  std::vector<size_t> asked;
  for (size_t i = 0; i < reads.size(); ++i)
    if (reads[i].query.device != 0) {
      queries.push_back(reads[i].query);
      asked.push_back(i);
    }
  auto replies = Drive_Queries_Run(queries, kAnswerLimitMs);
  std::vector<Optical_Drive> drives;
  for (size_t i = 0, k = 0; i < reads.size(); ++i) {
    bool was_asked = k < asked.size() && asked[k] == i;
    Node_Read(reads[i], was_asked ? replies[k++] : Drive_Replies{});
    drives.push_back(std::move(reads[i].drive));
  }
  return drives;
}

std::vector<Optical_Drive> Real_Drives() {
  std::vector<Real_Read> reads;
  for (const auto& name : Real_Names())
    reads.push_back(Sysfs_Read(name, "/dev/" + name, Sysfs_Device(name), true));
  return Real_Read_All(std::move(reads));
}

// The sr name of the CD/DVD drive whose block device node is at path: the node itself
// (not a link), of the SCSI CD-ROM major, and sysfs names its device srN. *device is
// the node's device number.
std::optional<std::string> Sr_Name_Of(const std::string& path, dev_t* device) {
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return std::nullopt;
  if (major(st.st_rdev) != kScsiCdromMajor) return std::nullopt;
  std::error_code ec;
  fs::path dev = fs::read_symlink(
      "/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)), ec);
  if (ec) return std::nullopt;
  std::string name = dev.filename().string();
  if (Sr_Number(name) < 0) return std::nullopt;
  *device = st.st_rdev;
  return name;
}

// Tray moves are not bounded like the queries: a tray takes the time it takes, and the
// caller asked for the move.
Tray_Move Real_Tray(const std::string& path, bool open) {
  dev_t device = 0;
  if (!Sr_Name_Of(path, &device)) return Tray_Move::Failed;
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return Tray_Move::Failed;
  struct stat st {};
  Tray_Move result = Tray_Move::Failed;
  if (::fstat(fd, &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == device) {
    // A locked tray (a mounted disc, or a program that locked it) stays so. The CD-ROM
    // layer refuses the move with EBUSY; where the SCSI layer carries the move, the drive
    // refuses it and the ioctl returns the command's SCSI status (check condition) as a
    // number above 0.
    int moved = ::ioctl(fd, open ? CDROMEJECT : CDROMCLOSETRAY, 0);
    if (moved == 0)
      result = Tray_Move::Done;
    else if (moved > 0 || errno == EBUSY)
      result = Tray_Move::Locked;
  }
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
  dev_t device = 0;
  auto name = Sr_Name_Of(path, &device);
  if (!name) return std::nullopt;
  std::vector<Real_Read> reads;
  reads.push_back(Sysfs_Read(*name, path, device, false));
  return std::move(Real_Read_All(std::move(reads)).front());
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
