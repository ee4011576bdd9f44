/*
 * Sets up a sandbox as an installed product. It runs quelta-setup with the build's program, data
 * and image folders, and writes scripts, the simulated drives file and server.dat into the
 * sandbox. Fake_Privtest is built on Install_Script.
 */
#include "tests/support/product.h"

#include <QProcess>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace quelta::test {

bool Install_Product(const Sandbox& box, const std::string& opt, const std::string& filever) {
  QProcess setup;
  setup.start(QString::fromStdString(Bin_Dir() + "/quelta-setup"),
              {"--programs", QString::fromStdString(Bin_Dir()), "--data", QString::fromStdString(Data_Dir()),
               "--images", QString::fromStdString(Image_Dir()), "--opt", QString::fromStdString(opt),
               "--filever", QString::fromStdString(filever), QString::fromStdString(box.Install())});
  // Setup gets 30 seconds; a timeout, a crash or a non-zero exit code each count as failure.
  return setup.waitForFinished(30000) && setup.exitStatus() == QProcess::NormalExit && setup.exitCode() == 0;
}

std::string Install_Script(const Sandbox& box, const std::string& name, const std::string& body) {
  std::string path = box.Install() + name;
  fs::remove(path);
  box.Write("install/" + name, "#!/bin/sh\n" + body);
  // owner_all makes the script readable, writable and runnable by its owner, so it can be run as a
  // program.
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

void Fake_Privtest(const Sandbox& box, const std::string& word) {
  Install_Script(box, "privtest",
                 "ini=\"$QUELTA_WINDIR/queltafwup.ini\"\n"
                 "sed -i 's/^GROUP=.*/GROUP=" +
                     word + "/' \"$ini\"\n");
}

std::string Simulated_Drives(const Sandbox& box, const std::string& ini) {
  std::string path = box.Write("optical.ini", ini);
  ::setenv("QUELTA_OPTICAL", path.c_str(), 1);
  return path;
}

void Point_At(const Sandbox& box, const std::string& base_url) {
  // The address is written with a CRLF line ending.
  box.Write("install/server.dat", base_url + "\r\n");
}

}  // namespace quelta::test
