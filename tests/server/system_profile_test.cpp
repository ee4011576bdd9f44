// The system profile of a failure report: its keys in order, the OS, the language and the
// drive chosen; the hardware values as this machine gives them.
#include <gtest/gtest.h>

#include <QUrlQuery>
#include <cstdlib>
#include <regex>

#include "discovery/drive_inventory.h"
#include "server/system_profile.h"
#include "tests/support/sandbox.h"

namespace quelta {
namespace {

using Items = std::vector<std::pair<std::string, std::string>>;

const std::vector<std::string> kProfileKeys = {"u_key",    "u_dos", "u_lang", "u_mb",    "u_hd",
                                               "u_ram",    "u_cpu", "u_odd",  "u_oddsn", "u_oddver",
                                               "u_oddoem", "u_sw1", "u_sw2",  "u_sw3"};

// The fragment's pairs, decoded.
Items Decoded(const std::string& fragment) {
  Items items;
  EXPECT_EQ(fragment.substr(0, 1), "&");
  for (const auto& [key, value] :
       QUrlQuery(QString::fromStdString(fragment.substr(1))).queryItems(QUrl::FullyDecoded))
    items.emplace_back(key.toStdString(), value.toStdString());
  return items;
}

std::string Value(const Items& items, const std::string& key) {
  for (const auto& [k, v] : items)
    if (k == key) return v;
  return "<missing>";
}

class SystemProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QUELTA_LOCALE_NAME", "Korean", 1);
    drives.drive_slots[0] = {"QD-2080", "1.02", "S1", ""};
    drives.drive_slots[1] = {"QW-500", "2.00", "S2", "OEM"};
    drives.drive_slots[2] = {" qd-2080 ", "1.03", "S3", ""};
  }
  test::Sandbox box;  // the environment it changes is given back
  Drive_Inventory drives;
};

TEST_F(SystemProfileTest, OsLanguageAndTheChosenDrive) {
  const struct {
    const char* os_version;  // QUELTA_OS_VERSION; "" for this system's own
    std::string model, slot;
    std::string dos, sn, ver, oem;
  } cases[] = {
      // No current slot: the last slot of the model wins, compared upper-cased and trimmed.
      {"5.1;2;Service Pack 2;2;1", "qd-2080", "", "XP-SP2", "S3", "1.03", ""},
      {"5.1;2;;0;1", "QD-2080", " 1 ", "XP", "S1", "1.02", ""},
      {"", "QD-2080", "2", "VISTA", "S2", "2.00", "OEM"},  // the current slot wins over the model
      {"", "QW-500", "6", "VISTA", "S2", "2.00", "OEM"},   // no slot number: found by model
      {"5.0;2;;4;1", "QX-1", "", "2K-SP4", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model + " slot '" + c.slot + "' " + c.os_version);
    ::setenv("QUELTA_OS_VERSION", c.os_version, 1);
    if (!*c.os_version) ::unsetenv("QUELTA_OS_VERSION");
    const Items items = Decoded(Profile_Query(c.model, c.slot, drives));
    std::vector<std::string> keys;
    for (const auto& item : items) keys.push_back(item.first);
    EXPECT_EQ(keys, kProfileKeys);
    EXPECT_EQ(Value(items, "u_dos"), c.dos);
    EXPECT_EQ(Value(items, "u_lang"), "Korean");
    EXPECT_EQ(Value(items, "u_odd"), c.model);
    EXPECT_EQ(Value(items, "u_oddsn"), c.sn);
    EXPECT_EQ(Value(items, "u_oddver"), c.ver);
    EXPECT_EQ(Value(items, "u_oddoem"), c.oem);
    for (const char* empty : {"u_key", "u_sw1", "u_sw2", "u_sw3"})
      EXPECT_EQ(Value(items, empty), "") << empty;
  }
}

// The probes of this machine, whatever it is: texts of the right shape.
TEST_F(SystemProfileTest, HardwareValuesOfThisMachine) {
  const Items items = Decoded(Profile_Query("QD-2080", "1", drives));
  const std::pair<const char*, const char*> shapes[] = {
      {"u_mb", R"((\S.* )?)"},  // names, each followed by a blank; none in some virtual machines
      {"u_hd", R"(\d+(\.\d\d?)?(bytes|KB|MB|GB),( /.*)?)"},
      {"u_ram", R"([1-9]\d*MB|\d+\.\d\dGB)"},
      {"u_cpu", R"((\S(.*\S)?)?)"},
  };
  for (const auto& [key, shape] : shapes)
    EXPECT_TRUE(std::regex_match(Value(items, key), std::regex(shape))) << key << "=" << Value(items, key);
}

}  // namespace
}  // namespace quelta
