// A throw-away data folder for fwserver, inside a temporary directory that also leaves
// room for files outside the data folder.
#pragma once
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <string>

namespace quelta::test {

class Data_Folder {
 public:
  Data_Folder() { std::filesystem::create_directories(Data()); }
  std::string Root() const { return dir_.path().toStdString(); }
  std::string Data() const { return Root() + "/data"; }
  std::string Db() const { return Root() + "/reports.sqlite"; }  // outside the served tree
  // Writes a file relative to the data folder (or to Root() when outside); returns its path.
  std::string Write(const std::string& relative, const std::string& contents, bool outside = false) const {
    std::filesystem::path path = (outside ? Root() : Data()) + "/" + relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
    return path.string();
  }

 private:
  QTemporaryDir dir_;
};

// n bytes that differ from position to position, so a wrong offset shows.
inline std::string Pattern(size_t n) {
  std::string text(n, '\0');
  for (size_t i = 0; i < n; ++i) text[i] = static_cast<char>((i * 7 + i / 251) % 256);
  return text;
}

}  // namespace quelta::test
