/*
 * Takes the optical drive inventory from the dummy.txt written by drvprobe and matches its slots
 * to the drives the system shows now. Odd_Info_Load deletes old output, runs the tool, waits
 * briefly for the file and calls Odd_Info_Take. That moves dummy.txt to dummy1.txt, logs the
 * tool's unread remarks and calls Odd_Info_Read. Odd_Info_Read fills the five slots, writes back
 * only drives that have a model and no OEM mark, and rereads them so they are packed into the
 * first slots.
 */
#include "discovery/drive_inventory.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "common/activity_log.h"
#include "common/process_utils.h"
#include "common/settings.h"
#include "platform/events.h"
#include "platform/optical.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace quelta {

bool Drive_Slot::Oem_Built() const { return Same_Text(oem, "OEM"); }

namespace {

// Text after the first "=" up to the next one, trimmed; empty without "=".
std::string Line_Value(const std::string& line) {
  size_t eq = line.find('=');
  if (eq == std::string::npos) return {};
  size_t end = line.find('=', eq + 1);
  // For "VER= 1.02 =x" the value is "1.02"; when there is no second "=", the rest of the line is
  // taken.
  return Trim(line.substr(eq + 1, end == std::string::npos ? std::string::npos : end - eq - 1));
}

// The tool's remarks on what it could not read of a drive, each a line of the log.
void Unread_Log(const Program_Context& ctx, const std::string& raw_file) {
  std::ifstream raw(raw_file, std::ios::binary);
  std::string line;
  // At most 64 lines, each read up to kDriveLineLimit bytes, are looked at, so a huge raw file
  // costs little.
  for (int lines = 0; lines < 64 && platform::Line_Read_Bounded(raw, line, kDriveLineLimit); ++lines) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (platform::Starts_With(line, platform::kUnreadRemark))
      Log_Write(ctx, "drive not fully read = " + line.substr(std::string(platform::kUnreadRemark).size()));
  }
}

}  // namespace

const Drive_Slot& Drive_Inventory::Slot(int slot) const {
  // Numbers outside 1 to 5 get one shared empty slot, so callers always receive a reference.
  static const Drive_Slot none;
  if (slot < 1 || slot > kDriveSlots) return none;
  return drive_slots[slot - 1];
}

void Odd_Text_Read(const std::string& text, Drive_Slots& drives) {
  std::istringstream in(text);
  Odd_Stream_Read(in, drives);
}

void Odd_Stream_Read(std::istream& in, Drive_Slots& drives) {
  std::string line;
  int opened = 0;  // MODEL lines seen; beyond five they are counted only
  while (platform::Line_Read_Bounded(in, line, kDriveLineLimit)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == ';') continue;
    // Keys match by prefix after trimming and upper-casing, so "sn=" and "SNUM=" both set the
    // serial; the value itself comes from the untouched line.
    std::string key = Upper(Trim(line));
    // The slot is the one opened by the last MODEL line; lines before the first MODEL or after the
    // fifth have no slot and are skipped.
    Drive_Slot* slot = (opened >= 1 && opened <= kDriveSlots) ? &drives[opened - 1] : nullptr;
    if (platform::Starts_With(key, "MODEL")) {
      ++opened;
      if (opened <= kDriveSlots) drives[opened - 1].model = Line_Value(line);
    } else if (platform::Starts_With(key, "VER")) {
      if (slot) slot->version = Line_Value(line);
    } else if (platform::Starts_With(key, "SN")) {
      if (slot) slot->serial = Line_Value(line);
    } else if (platform::Starts_With(key, "OEM")) {
      if (slot) slot->oem = Line_Value(line);
    }
  }
}

std::string Odd_Text_Kept(const Drive_Slots& drives) {
  std::string text;
  for (int i = 0; i < kDriveSlots; ++i) {
    const Drive_Slot& s = drives[i];
    // Skipped slots leave no gap. A break follows each kept drive except one in slot 5, and a
    // final "\r\n" is always added. Only slot 1 kept therefore ends in an empty line, which
    // Odd_Stream_Read skips, and no kept drive gives "\r\n".
    if (s.model.empty() || s.Oem_Built()) continue;
    text += "MODEL=" + s.model + "\r\n" + "VER=" + s.version + "\r\n" + "SN=" + s.serial + "\r\n" +
            "OEM=" + s.oem;
    if (i + 1 < kDriveSlots) text += "\r\n";
  }
  return text + "\r\n";
}

void Odd_Info_Read(const Program_Context& ctx, Drive_Inventory& inventory, const std::string& raw_file) {
  std::ifstream raw(raw_file, std::ios::binary);
  Odd_Stream_Read(raw, inventory.drive_slots);

  // After this round trip through the file, a drive kept from slot 3 while slots 1 and 2 were
  // dropped ends up in slot 1.
  const std::string dummy = ctx.work_folder + "dummy.txt";
  (void)Remove_Logged(ctx, dummy);
  (void)Write_Logged(ctx, dummy, Odd_Text_Kept(inventory.drive_slots));
  // The slots must be cleared here because Odd_Text_Read does not clear them.
  inventory.drive_slots = Drive_Slots{};
  Odd_Text_Read(platform::File_Read_All(dummy), inventory.drive_slots);
}

void Odd_Info_Take(const Program_Context& ctx, Drive_Inventory& inventory) {
  const std::string dummy = ctx.work_folder + "dummy.txt";
  const std::string raw = ctx.work_folder + "dummy1.txt";
  inventory.drive_slots = Drive_Slots{};
  // present follows only whether dummy.txt exists; the slots are already emptied, so no file means
  // no drives.
  inventory.present = File_Exists(dummy);
  if (!inventory.present) return;
  // The drive list is read where it is: a failed move must not leave an older list read.
  const bool moved = Rename_Logged(ctx, dummy, raw).ok;
  Unread_Log(ctx, moved ? raw : dummy);
  Odd_Info_Read(ctx, inventory, moved ? raw : dummy);
}

void Odd_Info_Load(const Program_Context& ctx, Drive_Inventory& inventory) {
  // A load that calls back into itself (a tool's output read twice) must not start again.
  if (inventory.loading) return;
  inventory.loading = true;

  // When the tool does not start, present stays false and the slots keep their previous contents.
  inventory.present = false;
  const std::string dummy = ctx.work_folder + "dummy.txt";
  (void)Remove_Logged(ctx, dummy);
  (void)Remove_Logged(ctx, ctx.work_folder + "dummy1.txt");

  // The tool writes into its working directory, the install folder.
  auto run = Shell_Wait(ctx, ctx.install_folder + "drvprobe", {}, kDriveProbeTimeoutMs);
  if (run.started) {
    // The load belongs to start-up, before the event loop runs: the pauses for a list the
    // file system shows late let nothing else run.
    platform::Sleep_Before_Loop(100);
    // Waits at most 1.2 s in all: 100 ms, then 1000 ms only if the file is not yet there, then 100
    // ms more once it is.
    if (!File_Exists(dummy)) platform::Sleep_Before_Loop(1000);
    if (File_Exists(dummy)) platform::Sleep_Before_Loop(100);
    Odd_Info_Take(ctx, inventory);
  }
  inventory.loading = false;
}

namespace {

bool Same_Drive(const Drive_Slot& slot, const platform::Optical_Drive& drive) {
  // OEM drives never match, since the slots hold none. Model is compared without regard to case,
  // and revision and serial exactly; all values are trimmed.
  return !drive.oem && Same_Text(Trim(slot.model), Trim(drive.model)) &&
         Trim(slot.version) == Trim(drive.revision) && Trim(slot.serial) == Trim(drive.serial);
}

bool Same_Slot(const Drive_Slot& a, const Drive_Slot& b) {
  return Same_Text(Trim(a.model), Trim(b.model)) && Trim(a.version) == Trim(b.version) &&
         Trim(a.serial) == Trim(b.serial);
}

}  // namespace

std::optional<std::string> Drive_Node_Match(const Drive_Slots& drive_slots, int slot,
                                            const std::vector<platform::Optical_Drive>& now) {
  // An out-of-range slot or a slot without a model gives nullopt.
  if (slot < 1 || slot > kDriveSlots || Trim(drive_slots[slot - 1].model).empty()) return std::nullopt;
  const Drive_Slot& wanted = drive_slots[slot - 1];
  int alike_before = 0;
  // Counts earlier slots holding the same drive; with two alike drives, slot 2 gets 1 here and so
  // passes over the first live match.
  for (int i = 0; i < slot - 1; ++i)
    if (Same_Slot(drive_slots[i], wanted)) ++alike_before;
  for (const auto& drive : now)
    if (Same_Drive(wanted, drive) && alike_before-- == 0) return drive.path;
  return std::nullopt;
}

std::optional<std::string> Drive_Node_Of(const Drive_Inventory& inventory, int slot) {
  return Drive_Node_Match(inventory.drive_slots, slot, platform::Optical_Drives());
}

std::string Odd_Start_Line(const Drive_Inventory& inventory) {
  std::string line;
  for (int slot = 1; slot <= kDriveSlots; ++slot) {
    // Every slot appears, an empty one as "OddN=,": one drive gives "Odd1=M,V" followed by four
    // "OddN=," entries joined by 0x0F.
    if (slot > 1) line += '\x0F';
    line +=
        "Odd" + std::to_string(slot) + "=" + inventory.Slot(slot).model + "," + inventory.Slot(slot).version;
  }
  return line;
}

std::string CD_Ready_List() {
  std::string list;
  for (const auto& drive : platform::Optical_Drives()) {
    // Drives without a readable disc are left out, so with none ready the list is "".
    if (!drive.disc_ready) continue;
    if (!list.empty()) list += ", ";
    list += drive.path;
  }
  return list;
}

}  // namespace quelta
