/*
 * Tests the registry, folder and event emulation in a sandbox. String values under kRunKeyPath
 * become .desktop files in the sandbox's config/autostart. Other keys go to registry.ini in the
 * Windows folder, or to the file QUELTA_REGISTRY names. Folders come from QUELTA_ variables, with
 * defaults under the sandbox. Events_Wait and Event_Flag are checked against timers and connected
 * listeners.
 */
#include <gtest/gtest.h>

#include <QTimer>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/events.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "tests/support/sandbox.h"

namespace quelta::platform {
namespace {

TEST(RegistryTest, RunValuesAreAutostartEntries) {
  test::Sandbox box;
  const std::string run = kRunKeyPath;
  EXPECT_EQ(Reg_Read_String(Hive::Local_Machine, run, "QUELTAODDFU"), "");
  ASSERT_TRUE(Reg_Write_String(Hive::Local_Machine, run, "QUELTAODDFU", "/opt/q/corvell"));
  std::string entry = box.Path("config/autostart/QUELTAODDFU.desktop");
  EXPECT_NE(test::Read_File(entry).find("Exec=/opt/q/corvell\n"), std::string::npos);
  EXPECT_NE(test::Read_File(entry).find("Type=Application"), std::string::npos);
  // The session skips the entry once the program is gone; a quoted path names the program whole.
  EXPECT_NE(test::Read_File(entry).find("TryExec=/opt/q/corvell\n"), std::string::npos);
  // For a quoted path followed by an argument, TryExec gets only the unquoted path, blanks kept:
  // "/opt/my q/corvell".
  ASSERT_TRUE(Reg_Write_String(Hive::Local_Machine, run, "Quoted", "\"/opt/my q/corvell\" vexarun"));
  EXPECT_NE(test::Read_File(box.Path("config/autostart/Quoted.desktop")).find("TryExec=/opt/my q/corvell\n"),
            std::string::npos);

  // Rewriting keeps the rest of the entry; the key path is matched without regard to case.
  ASSERT_TRUE(Reg_Write_String(Hive::Local_Machine, "software\\microsoft\\windows\\currentversion\\run",
                               "QUELTAODDFU", "/opt/q/corvell vexarun"));
  // The key path here was given in lower case, yet the read through kRunKeyPath sees the new
  // value.
  EXPECT_EQ(Reg_Read_String(Hive::Local_Machine, run, "QUELTAODDFU"), "/opt/q/corvell vexarun");
  EXPECT_NE(test::Read_File(entry).find("Type=Application"), std::string::npos);
  // With the argument "vexarun" added, TryExec still names only the first word, /opt/q/corvell.
  EXPECT_NE(test::Read_File(entry).find("TryExec=/opt/q/corvell\n"), std::string::npos);
  // A value name never leads out of the autostart folder.
  EXPECT_FALSE(Reg_Write_String(Hive::Local_Machine, run, "..", "x"));
  EXPECT_TRUE(Reg_Write_String(Hive::Local_Machine, run, "../evil", "x"));
  EXPECT_FALSE(std::filesystem::exists(box.Path("config/evil.desktop")));
}

TEST(RegistryTest, OtherKeysLiveInTheStore) {
  test::Sandbox box;
  const std::string uninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
  EXPECT_TRUE(Reg_Write_String(Hive::Local_Machine, uninstall + "\\{GUID-1}", "DisplayVersion", "1.0.3"));
  EXPECT_TRUE(Reg_Write_String(Hive::Local_Machine, uninstall + "\\Other\\Deep", "DisplayName", "Other"));
  EXPECT_TRUE(Reg_Write_String(Hive::Current_User, uninstall + "\\UserOnly", "DisplayName", "U"));
  // Key paths and value names match without regard to case. Each hive keeps its own values, so
  // Current_User sees nothing of {GUID-1}.
  EXPECT_EQ(Reg_Read_String(Hive::Local_Machine, uninstall + "\\{guid-1}", "displayversion"), "1.0.3");
  EXPECT_EQ(Reg_Read_String(Hive::Current_User, uninstall + "\\{GUID-1}", "DisplayVersion"), "");
  EXPECT_TRUE(std::filesystem::exists(box.Windows() + "/registry.ini"));

  struct Case {
    int index;
    const char* name;
    int code;
  };
  // Only direct subkeys are counted, in the order they were written: "Deep" under "Other" is not,
  // nor the Current_User key. An index past the end or below zero gives an empty name and code
  // 259.
  const Case cases[] = {{0, "{GUID-1}", 0}, {1, "Other", 0}, {2, "", 259}, {-1, "", 259}};
  for (const auto& c : cases) {
    auto r = Reg_Subkey_Name(Hive::Local_Machine, uninstall, c.index);
    EXPECT_EQ(r.name, c.name) << c.index;
    EXPECT_EQ(r.code, c.code) << c.index;
  }

  ::setenv("QUELTA_REGISTRY", box.Path("elsewhere.ini").c_str(), 1);
  EXPECT_TRUE(Reg_Write_String(Hive::Local_Machine, "SOFTWARE\\X", "v", "1"));
  EXPECT_TRUE(std::filesystem::exists(box.Path("elsewhere.ini")));
}

TEST(FoldersTest, VariablesAndDefaults) {
  test::Sandbox box;
  EXPECT_EQ(Windows_Folder(), box.Windows());
  EXPECT_EQ(System_Folder(), box.Windows() + "/system");
  EXPECT_EQ(Drive_Root(), box.Drive_Root());
  ::setenv("QUELTA_SYSDIR", "/x/sys/", 1);
  // The trailing slash of the variable is dropped, giving "/x/sys".
  EXPECT_EQ(System_Folder(), "/x/sys");
  ::unsetenv("QUELTA_WINDIR");
  ::unsetenv("QUELTA_DRIVE_ROOT");
  // With the variables unset, the defaults fall under the sandbox. The drive root keeps its
  // trailing slash, as Program_Folder does.
  EXPECT_EQ(Windows_Folder(), box.Path("config/quelta"));
  EXPECT_EQ(Drive_Root(), box.Path("data/quelta/drive/"));
  EXPECT_EQ(Program_Folder().back(), '/');
}

TEST(EventsTest, AWaitLetsTimersRunAndAFlagTellsItsListeners) {
  bool other_ran = false;
  QTimer::singleShot(10, [&] { other_ran = true; });
  // Events_Wait runs the event loop for the whole 100 ms, so the 10 ms timer fires inside it.
  Events_Wait(100);
  EXPECT_TRUE(other_ran);  // other timers ran meanwhile

  Event_Flag flag;
  std::vector<std::string> heard;
  QObject::connect(&flag, &Event_Flag::raised, [&] { heard.push_back("raised"); });
  QObject::connect(&flag, &Event_Flag::lowered, [&] { heard.push_back("lowered"); });
  flag.Set();
  EXPECT_TRUE(flag.Is_Set());
  flag.Clear();
  EXPECT_FALSE(flag.Is_Set());
  // heard is read with no event loop run since Set and Clear, so both signals arrived during those
  // calls, in call order.
  EXPECT_EQ(heard, (std::vector<std::string>{"raised", "lowered"}));
}

}  // namespace
}  // namespace quelta::platform
