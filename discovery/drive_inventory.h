// The drive inventory: up to five optical drives as the drive query tool reports them,
// taken at start-up and again before every update check, so drives plugged in or pulled out
// meanwhile are seen.
#pragma once
#include <array>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "common/program_context.h"
#include "platform/optical.h"

namespace quelta {

inline constexpr int kDriveSlots = 5;
// How long the drive query tool may run before it is ended.
inline constexpr int kDriveProbeTimeoutMs = 60000;

struct Drive_Slot {
  std::string model;
  std::string version;
  std::string serial;
  std::string oem;  // the tool's mark, sent as it stands with a failure report

  // The mark says "OEM" (any case): a drive built for a PC maker, whose firmware comes from it.
  bool Oem_Built() const;
};

using Drive_Slots = std::array<Drive_Slot, kDriveSlots>;

// The inventory of one run of the agent.
struct Drive_Inventory {
  Drive_Slots drive_slots;
  bool present = false;  // a run of the tool produced dummy.txt
  bool loading = false;  // a load is running

  // Slot 1 to 5; an empty slot (and any other number) gives empty texts.
  const Drive_Slot& Slot(int slot) const;
};

// A line of the tool's output is read up to this many bytes; the rest of it is skipped.
inline constexpr size_t kDriveLineLimit = 255;

// Reads the lines of a dummy.txt text into the slots, which it does not clear first.
void Odd_Text_Read(const std::string& text, Drive_Slots& drives);
void Odd_Stream_Read(std::istream& in, Drive_Slots& drives);
// The text of dummy.txt for the slots that hold a model and no OEM mark.
std::string Odd_Text_Kept(const Drive_Slots& drives);

// Runs the install folder's drvprobe in the work folder and takes the inventory from its dummy.txt.
void Odd_Info_Load(const Program_Context& ctx, Drive_Inventory& inventory);
// The second half of the load: reads the tool's raw file into the inventory, drops OEM
// drives and drives without a model, rewrites dummy.txt in the work folder with the
// kept drives and reads it again, so the kept drives fill slots 1, 2, ... without gaps.
void Odd_Info_Read(const Program_Context& ctx, Drive_Inventory& inventory, const std::string& raw_file);

// After a run of the tool: the inventory from the dummy.txt it wrote (moved to the raw file
// and read as Odd_Info_Read does), or no drive when it wrote none.
void Odd_Info_Take(const Program_Context& ctx, Drive_Inventory& inventory);

// The device node of the drive in a slot among the drives the system shows now, found by its
// model, revision and serial: the n-th of several slots alike goes with the n-th drive alike.
// nullopt when no such drive is there any more.
std::optional<std::string> Drive_Node_Match(const Drive_Slots& drive_slots, int slot,
                                            const std::vector<platform::Optical_Drive>& now);
std::optional<std::string> Drive_Node_Of(const Drive_Inventory& inventory, int slot);

// "Odd1=" model "," version, then the same for slots 2 to 5, separated by 0x0F.
std::string Odd_Start_Line(const Drive_Inventory& inventory);

// Device paths of the optical drives holding a readable disc, joined by ", ".
std::string CD_Ready_List();

}  // namespace quelta
