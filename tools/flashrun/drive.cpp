#include "tools/flashrun/drive.h"

#include "platform/text.h"

namespace flashrun {
namespace {

using quelta::platform::Trim;

Outcome None_At(const std::string& path) { return Fail(kDriveMismatch, "no CD/DVD drive at " + path); }

}  // namespace

Outcome Drive_Read_As_User(const std::string& path, std::optional<Optical_Drive>& drive) {
  drive = quelta::platform::Optical_Drive_Of(path, true);
  return drive ? Go_On() : None_At(path);
}

Outcome Drive_Read_As_Root(const std::string& path, const std::string& model, bool simulated_ok,
                           std::optional<Optical_Drive>& drive) {
  // The agent always names the drive: a package must never guess which one to write.
  if (path.empty()) return Fail(kDriveMismatch, "no --drive: the drive to write is not named");
  // For another user root takes nothing from the caller's environment: a simulated drive is
  // no drive then.
  drive = quelta::platform::Optical_Drive_Of(path, simulated_ok);
  if (!drive) return None_At(path);
  if (!quelta::platform::Same_Text(Trim(drive->model), Trim(model)))
    return Fail(kDriveMismatch,
                "the drive at " + path + " is a " + drive->model + ", the record is for a " + Trim(model));
  return Go_On();
}

void Drive_Environment_Set(QProcessEnvironment& env, const std::optional<Optical_Drive>& drive) {
  const std::pair<QString, std::string Optical_Drive::*> variables[] = {
      {"QUELTA_DRIVE", &Optical_Drive::path},
      {"QUELTA_DRIVE_MODEL", &Optical_Drive::model},
      {"QUELTA_DRIVE_FIRMWARE", &Optical_Drive::revision},
      {"QUELTA_DRIVE_SERIAL", &Optical_Drive::serial},
  };
  for (const auto& [name, field] : variables) {
    env.remove(name);
    if (drive) env.insert(name, QString::fromStdString((*drive).*field));
  }
}

}  // namespace flashrun
