// What one program keeps for its whole run: its folders, the language of its texts, the
// skin's look and the clock. Each program's main builds one and hands it to every part that
// reads or writes the installation's files, shows a text or takes the time; tests build one
// of their own for each case.
#pragma once
#include <chrono>
#include <string>

#include "common/language.h"
#include "platform/clock.h"

namespace quelta {

struct Program_Context {
  Program_Context() = default;
  // One per program: a copy would drift from it.
  Program_Context(const Program_Context&) = delete;
  Program_Context& operator=(const Program_Context&) = delete;
  Program_Context(Program_Context&&) = default;
  Program_Context& operator=(Program_Context&&) = default;

  // Where the settings file lives, and the system folder beside it.
  std::string windows_folder;
  std::string system_folder;
  // Where the programs and their data are found; ends with "/".
  std::string install_folder;
  // Where the installation's state is written (activity log, downloaded packages, catalogue,
  // install record and results, the drive list, the version file): the install folder when
  // the user owns it, as every folder quelta-setup fills; else the user's own data folder,
  // since a packaged install folder belongs to the system. Ends with "/".
  std::string work_folder;
  Language language = Language::Eng;
  // The skin's look: "plus" or "def".
  std::string skin = "plus";
  // The wall clock; empty for the real one.
  platform::Clock_Source clock;

  std::chrono::system_clock::time_point Now() const { return clock ? clock() : platform::Clock_Now(); }
  std::string Lang_Code() const { return Lang_Text(language); }
  // The language of a code (English for none of them).
  void Lang_Code_Set(const std::string& code) { language = Language_Of(code).value_or(Language::Eng); }
  bool Skin_Is_Def() const;
  // "plus" when empty.
  void Skin_Set(const std::string& choice);
  // This system's Windows and system folders.
  void System_Folders_Get();
  // Sets the install folder (a "/" added) and, from it, the work folder, made when missing.
  void Install_Folder_Set(const std::string& folder);
};

}  // namespace quelta
