/*
 * Tests how version data becomes a display name, a service pack suffix and a support code. The
 * data is fed as semicolon-separated fields through QUELTA_OS_VERSION; when the variable is unset,
 * the Linux host reads as Windows VISTA. A case-insensitive name-to-code lookup is covered too.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/os_info.h"
#include "tests/support/sandbox.h"

namespace quelta {
namespace {

// The 5.1 row with Service Pack 2 gives -SP2, while the same row with an empty pack and 0 gives
// none. Unknown rows such as 5.3 or 7.0 get an empty name and NOT. A 5.0 row ending in 3 reads as
// Windows 2000 Server and is not supported, while one ending in 1 reads as Windows 2000 with code
// 2K.
TEST(OsInfoTest, VersionDataGivesNameCodeAndSuffix) {
  test::Sandbox box;
  struct Case {
    const char* version;
    const char* name;
    const char* code;
    const char* suffix;
  };
  const Case cases[] = {
      {"5.1;2;Service Pack 2;2;1", "Windows XP", "XP", "-SP2"},
      {"5.1;2;;0;1", "Windows XP", "XP", ""},
      {"5.1;2;;0;3", "Windows XP", "XP", ""},  // whatever the product type
      {"4.10;1; A ;0;0", "Windows 98SE", "98SE", ""},
      {"4.10;1;;0;0", "Windows 98", "NOT", ""},
      {"4.90;1;;0;0", "Windows Me", "ME", ""},
      {"4.0;1;C;0;0", "Windows 95 OSR2", "NOT", ""},
      {"4.0;2;;0;1", "Windows NT 4.0", "NOT", ""},
      {"4.0;1;;0;0", "Windows 95", "NOT", ""},
      {"4.20;1;;0;0", "", "NOT", ""},
      {"3.51;2;;0;1", "Windows NT 3.51", "NOT", ""},
      {"5.0;2;Service Pack 4;4;3", "Windows 2000 Server", "NOT", "-SP4"},
      {"5.0;2;Service Pack 4;4;1", "Windows 2000", "2K", "-SP4"},
      {"5.2;2;Service Pack 1;1;3", "Windows Server 2003", "NOT", "-SP1"},
      {"5.3;2;;3;1", "", "NOT", ""},
      {"6.1;2;Service Pack 1;1;1", "Windows VISTA", "VISTA", ""},  // only version 5 has a suffix
      {"7.0;2;;0;1", "", "NOT", ""},
      {"garbage", "", "NOT", ""},          // a failing query
      {"", "Windows VISTA", "VISTA", ""},  // Linux presents itself as the newest system
  };
  for (const auto& c : cases) {
    // An empty version in the table means the variable is removed rather than set empty, so the
    // host's own answer is what gets checked.
    if (*c.version)
      ::setenv("QUELTA_OS_VERSION", c.version, 1);
    else
      ::unsetenv("QUELTA_OS_VERSION");
    EXPECT_EQ(Os_Name_Get(), c.name) << c.version;
    EXPECT_EQ(Sp_Suffix(), c.suffix) << c.version;
    EXPECT_EQ(Os_Code_Text(Os_Code_Get()), c.code) << c.version;
  }
}

TEST(OsInfoTest, CodeTableIgnoresCase) {
  EXPECT_EQ(Os_Code_From("windows xp"), Os_Code::Os_XP);
  EXPECT_EQ(Os_Code_From("WINDOWS 98SE"), Os_Code::Os_98SE);
  // An empty name maps to Not_Supported instead of failing.
  EXPECT_EQ(Os_Code_From(""), Os_Code::Not_Supported);
}

}  // namespace
}  // namespace quelta
