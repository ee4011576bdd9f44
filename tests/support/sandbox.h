// A private world for one test: settings, install folder, drive root, autostart and
// runtime folders in a temporary directory, pointed to by the platform's variables, and a
// program context whose folders are these (English, the "plus" skin, the real clock).
#pragma once
#include <QTemporaryDir>
#include <map>
#include <string>

#include "common/program_context.h"

namespace quelta::test {

std::string Bin_Dir();    // the built programs and tools
std::string Data_Dir();   // shipped data (message table, notices)
std::string Image_Dir();  // generated pictures

class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  std::string Root() const;                             // the temporary directory, no trailing "/"
  std::string Windows() const;                          // settings folder
  std::string Install() const;                          // install folder, ends with "/"
  std::string Drive_Root() const;                       // ends with "/"
  std::string Path(const std::string& relative) const;  // Root() + "/" + relative

  // Writes a file (creating folders); returns its path.
  std::string Write(const std::string& relative, const std::string& contents) const;
  // The context a program started in this sandbox builds; tests change what they need.
  Program_Context& Ctx() { return ctx_; }
  const Program_Context& Ctx() const { return ctx_; }

  // Copies a built program or tool into the install folder.
  std::string Install_Program(const std::string& name) const;

 private:
  QTemporaryDir dir_;
  std::map<std::string, std::string> saved_env_;
  Program_Context ctx_;
};

// Reads a whole file; "" when missing.
std::string Read_File(const std::string& path);

}  // namespace quelta::test
