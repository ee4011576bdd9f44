// The staging folder of a self-update: the changed files are fetched into it before any is
// placed, with the server's date of each noted beside them, and a run that could not finish
// leaves there what the next run can take up.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/message_keys.h"
#include "selfupdate/manifests.h"
#include "selfupdate/targets.h"
#include "common/program_context.h"

namespace quelta {

// A changed entry of update.dat with what the date manifest says of it now.
struct Changed_File {
  Manifest_Entry entry;
  std::optional<int64_t> size;
  std::string digest;
  std::string date;
  std::optional<File_Target> target;  // none when the entry names no safe place
  std::string refused;                // why it names none
  std::string Staged() const { return target ? target->staging + target->file_name : std::string(); }
};

// The changed entries of update.dat in the own folder, in file order.
std::vector<Changed_File> Changed_Files(const Program_Context& ctx, const std::string& own_folder,
                                        const Update_Folders& folders);

// Why a staged file is not the one the manifest describes: what the user is told, and the
// words of the log.
struct Staged_Fault {
  Msg_Key cause;
  const char* why;
};

// Nothing when the staged file is the one the manifest describes; with installed keys
// (trusted.keys or release.keys) the signed manifest must give its digest.
std::optional<Staged_Fault> Staged_Check(const Program_Context& ctx, const std::string& staged, int64_t size,
                                         const std::string& digest);

// A fetched file and the validator a resume of it needs.
void Staged_Remove(const Program_Context& ctx, const std::string& staged);

// Notes the server's date of the file before it is fetched: without the note the next run
// fetches the file again. The write logs its own failure.
void Staged_Date_Note(const Program_Context& ctx, const Update_Folders& folders, const Changed_File& file);

// Makes every missing level of folder below base (which is there); a link planted on the
// way is not followed. False with the system's errno value in error.
bool Folders_Make(const std::string& base, const std::string& folder, int& error);

// What the user is told of a write that failed.
Msg_Key Write_Fault_Text(int error);

// Before the files are fetched: only what a file of this run can take up stays, the staged
// copy of a file the server still dates the same.
void Staging_Prune(const Program_Context& ctx, const Update_Folders& folders,
                   const std::vector<Changed_File>& files);

// After a run that could not finish: parts to resume and whole files that are still good
// stay, the rest goes (the folder too when nothing is left worth keeping).
void Staging_Keep(const Program_Context& ctx, const Update_Folders& folders,
                  const std::vector<Changed_File>& files);

}  // namespace quelta
