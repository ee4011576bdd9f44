#include "discovery/drive_inventory.h"

#include <filesystem>
#include <sstream>
#include <system_error>

#include "common/process_utils.h"
#include "common/settings.h"
#include "platform/events.h"
#include "platform/optical.h"
#include "platform/profile.h"

namespace fs = std::filesystem;

namespace quelta {
namespace {

Drive_Slots& Slots() {
  static Drive_Slots drives;
  return drives;
}

bool& Present() {
  static bool present = false;
  return present;
}

bool Starts_With(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Text after the first "=" up to the next one, trimmed; empty without "=".
std::string Line_Value(const std::string& line) {
  size_t eq = line.find('=');
  if (eq == std::string::npos) return {};
  size_t end = line.find('=', eq + 1);
  return Trim(line.substr(eq + 1, end == std::string::npos ? std::string::npos : end - eq - 1));
}

}  // namespace

const Drive_Slot& Odd_Slot(int slot) {
  static const Drive_Slot none;
  if (slot < 1 || slot > kDriveSlots) return none;
  return Slots()[slot - 1];
}

bool Odd_Present() { return Present(); }

void Odd_Clear() { Slots() = Drive_Slots{}; }

void Odd_Reset() {
  Odd_Clear();
  Present() = false;
}

void Odd_Text_Read(const std::string& text, Drive_Slots& drives) {
  std::istringstream in(text);
  std::string line;
  int opened = 0;  // MODEL lines seen; beyond five they are counted only
  while (std::getline(in, line)) {
    platform::Events_Pump();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == ';') continue;
    std::string key = Upper(Trim(line));
    Drive_Slot* slot = (opened >= 1 && opened <= kDriveSlots) ? &drives[opened - 1] : nullptr;
    if (Starts_With(key, "MODEL")) {
      ++opened;
      if (opened <= kDriveSlots) drives[opened - 1].model = Line_Value(line);
    } else if (Starts_With(key, "VER")) {
      if (slot) slot->version = Line_Value(line);
    } else if (Starts_With(key, "SN")) {
      if (slot) slot->serial = Line_Value(line);
    } else if (Starts_With(key, "OEM")) {
      if (slot) slot->oem = Line_Value(line);
    }
  }
}

std::string Odd_Text_Kept(const Drive_Slots& drives) {
  std::string text;
  for (int i = 0; i < kDriveSlots; ++i) {
    const Drive_Slot& s = drives[i];
    if (s.model.empty() || Same_Text(s.oem, "OEM")) continue;
    text += "MODEL=" + s.model + "\r\n" + "VER=" + s.version + "\r\n" + "SN=" + s.serial + "\r\n" +
            "OEM=" + s.oem;
    if (i + 1 < kDriveSlots) text += "\r\n";
  }
  return text + "\r\n";
}

void Odd_Info_Read(const std::string& raw_file) {
  Odd_Text_Read(platform::File_Read_All(raw_file), Slots());

  const std::string dummy = Install_Folder() + "dummy.txt";
  platform::File_Remove(dummy);
  platform::File_Write_Atomic(dummy, Odd_Text_Kept(Slots()));
  Odd_Clear();
  Odd_Text_Read(platform::File_Read_All(dummy), Slots());
}

void Odd_Info_Load() {
  // The waits below let timers run; they must not start a second load.
  static bool loading = false;
  if (loading) return;
  loading = true;

  Present() = false;
  const std::string dummy = Install_Folder() + "dummy.txt";
  const std::string raw = Install_Folder() + "dummy1.txt";
  platform::File_Remove(dummy);
  platform::Events_Pump();
  platform::File_Remove(raw);
  platform::Events_Pump();

  // The tool writes into its working directory, the install folder.
  auto run = Shell_Wait(Install_Folder() + "drvprobe", {}, kDriveProbeTimeoutMs);
  if (run.started) {
    platform::Events_Wait(100);
    if (!File_Exists(dummy)) platform::Events_Wait(1000);
    if (File_Exists(dummy)) {
      Present() = true;
      std::error_code ec;
      fs::rename(dummy, raw, ec);
      platform::Events_Wait(100);
      Odd_Info_Read(raw);
    }
  }
  loading = false;
}

std::string Odd_Start_Line() {
  std::string line;
  for (int slot = 1; slot <= kDriveSlots; ++slot) {
    if (slot > 1) line += '\x0F';
    line += "Odd" + std::to_string(slot) + "=" + Odd_Slot(slot).model + "," + Odd_Slot(slot).version;
  }
  return line;
}

std::string CD_Ready_List() {
  std::string list;
  for (const auto& drive : platform::Optical_Drives()) {
    if (!drive.disc_ready) continue;
    if (!list.empty()) list += ", ";
    list += drive.path;
  }
  return list;
}

}  // namespace quelta
