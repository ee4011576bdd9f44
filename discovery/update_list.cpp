/*
 * Decides which drive slots get new firmware and records them in the catalogue's update section,
 * then reads that list back. Update_List_Make rebuilds the catalogue and walks every slot; it
 * appends a model to "update" and its slot number to "up_seq", at the same position, when the
 * catalogue's "ver" is newer than the drive's version and "verfield" admits that version, and it
 * resets the model's flags. Update_List_Entries and Update_List_Slots read the two comma lists
 * back side by side, and Down_File_Check marks finished packages. Ver_Compare compares dotted
 * versions group by group, as numbers wherever both groups are digits.
 */
#include "discovery/update_list.h"

#include <optional>

#include "common/activity_log.h"
#include "common/settings.h"
#include "common/signed_reply.h"
#include "discovery/catalog.h"
#include "discovery/drive_inventory.h"
#include "discovery/firmware_record.h"
#include "discovery/package_path.h"

namespace quelta {
namespace {

// A group of decimal digits (blanks around them allowed); the digits without leading zeros.
std::optional<std::string> Number_Digits(const std::string& group) {
  // Trimmed, then checked: "007" gives "7", "000" gives "0", while "", "1a" and "-1" give nullopt.
  std::string digits = Trim(group);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? std::string("0") : digits.substr(first);
}

// Numbers of any length, compared as digit strings so that no group can overflow.
int Number_Compare(const std::string& a, const std::string& b) {
  // Both strings have no leading zeros, so the longer one is the larger number ("10" against "9"
  // gives 1), and at equal length the character order is the numeric order ("12" against "19"
  // gives -1).
  if (a.size() != b.size()) return a.size() > b.size() ? 1 : -1;
  int c = a.compare(b);
  return c > 0 ? 1 : (c < 0 ? -1 : 0);
}

// The result of the write is dropped, so a failed flag write never stops the list from being
// built.
void Flag_Write(const Program_Context& ctx, const std::string& section, const char* key, bool on) {
  (void)Catalog_Flag_Write(ctx, section, key, on);
}

}  // namespace

int Ver_Compare(const std::string& a, const std::string& b) {
  // An empty version counts as "0".
  auto groups_a = Split(a.empty() ? "0" : a, '.');
  auto groups_b = Split(b.empty() ? "0" : b, '.');
  while (groups_a.size() < groups_b.size()) groups_a.push_back("0");
  while (groups_b.size() < groups_a.size()) groups_b.push_back("0");
  // The shorter version was padded with "0" groups, so "1.2" equals "1.2.0", and an empty group
  // such as the middle one of "1..3" also counts as 0.
  for (size_t i = 0; i < groups_a.size(); ++i) {
    std::string ga = groups_a[i].empty() ? "0" : groups_a[i];
    std::string gb = groups_b[i].empty() ? "0" : groups_b[i];
    auto na = Number_Digits(ga);
    auto nb = Number_Digits(gb);
    // When either group is not plain digits, the raw strings are compared: "2b" against "10" gives
    // 1, because '2' sorts after '1'.
    int c = (na && nb) ? Number_Compare(*na, *nb) : ga.compare(gb);
    if (c != 0) return c > 0 ? 1 : -1;
  }
  return 0;
}

bool Update_List_Make(const Program_Context& ctx, const Drive_Inventory& inventory) {
  // The catalogue is rebuilt first so that every read below sees fresh values.
  Catalog_Build(ctx);
  // Only what the maker's release key signed is offered where its key is installed.
  const bool release_keys = Release_Keys_Installed(ctx);
  // Both strings grow in step, so entry k of up_seq is the slot of entry k of update, which
  // Update_List_Slots relies on.
  std::string update, up_seq;
  for (int slot = 1; slot <= kDriveSlots; ++slot) {
    std::string model = Trim(inventory.Slot(slot).model);
    std::string version = Trim(inventory.Slot(slot).version);
    // The list is split at ","; such a model could not be told apart in it.
    if (model.empty() || model.find(',') != std::string::npos) continue;
    std::string ver = Catalog_Read(ctx, model, "ver");
    std::string verfield = Catalog_Read(ctx, model, "verfield");
    if (ver.empty() || version.empty()) continue;
    // Only a strictly newer catalogue version counts, for example "1.10" over a drive at "1.9"; an
    // equal or older one is skipped.
    if (Ver_Compare(ver, version) != 1) continue;
    // A verfield of "0" applies to any drive version. Otherwise the drive's version must appear,
    // with case ignored, somewhere inside verfield.
    if (verfield != "0" && Upper(verfield).find(Upper(version)) == std::string::npos) continue;
    if (release_keys) {
      const Record_Trust trust = Record_Trust_Of(ctx, model);
      // A record whose release signature does not hold is logged with its reason, model and
      // version, and left off the list.
      if (!trust.valid) {
        Log_Write(ctx, "release signature refused = " + trust.why + ", " + model + " " + ver);
        continue;
      }
    }

    if (!update.empty()) {
      update += ",";
      up_seq += ",";
    }
    update += model;
    up_seq += std::to_string(slot);
    // The entry is marked as selected for both download and setup, while its download, runsetup
    // and setup flags are set to not done.
    Flag_Write(ctx, model, catalog::downselect, true);
    Flag_Write(ctx, model, catalog::download, false);
    Flag_Write(ctx, model, catalog::setupselect, true);
    Flag_Write(ctx, model, catalog::runsetup, false);
    Flag_Write(ctx, model, catalog::setup, false);
  }
  // With no entry, neither catalogue key is written.
  if (update.empty()) return false;
  (void)Catalog_Write(ctx, kUpdateSection, "update", update);
  (void)Catalog_Write(ctx, kUpdateSection, "up_seq", up_seq);
  return true;
}

std::vector<std::string> Update_List_Entries(const Program_Context& ctx) {
  std::string list = Catalog_Read(ctx, kUpdateSection, "update");
  // An empty or missing list gives no entries.
  if (list.empty()) return {};
  return Split(list, ',');
}

std::vector<Update_List_Entry> Update_List_Slots(const Program_Context& ctx) {
  std::vector<Update_List_Entry> entries;
  const std::vector<std::string> seq = Split(Catalog_Read(ctx, kUpdateSection, catalog::up_seq), ',');
  const std::vector<std::string> sections = Update_List_Entries(ctx);
  // A slot comes from the same place in up_seq; when up_seq is shorter, the slot is "", and any
  // extra up_seq entries are ignored.
  for (size_t i = 0; i < sections.size(); ++i)
    entries.push_back({Trim(sections[i]), i < seq.size() ? Trim(seq[i]) : std::string()});
  return entries;
}

bool Down_File_Check(const Program_Context& ctx) {
  std::string flags;
  for (const auto& entry : Update_List_Entries(ctx)) {
    std::string section = Trim(entry);
    if (Package_Complete(ctx, section)) (void)Catalog_Flag_Write(ctx, section, catalog::download, true);
    flags += Catalog_Read(ctx, section, "download");
  }
  // The flags of all entries are joined into one string; for example "1" and "0" give "10", which
  // contains '0', so the result is false. An entry with an empty flag adds nothing to the string
  // and so does not block the result.
  return flags.find('0') == std::string::npos;
}

}  // namespace quelta
