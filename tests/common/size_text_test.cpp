/*
 * Checks that Size_Text and Size_Caption turn a byte count into text in bytes, KB, MB or GB. The
 * caption differs only in having no space before the unit, and a negative count gives an empty
 * string from both.
 */
#include <gtest/gtest.h>

#include "common/size_text.h"

namespace quelta {
namespace {

TEST(SizeText, UnitsAndFormats) {
  struct Case {
    double bytes;
    const char* text;
  } cases[] = {
      {0, "0 bytes"},
      {999, "999 bytes"},
      {1000, "1.0 KB"},
      {1536, "1.5 KB"},
      {1280, "1.3 KB"},  // 1.25 rounds up
      {2048, "2.0 KB"},
      {1023999, "1000.0 KB"},
      {1024000, "0.98 MB"},
      {1048576, "1.0 MB"},
      {1572864, "1.5 MB"},
      {3040870, "2.9 MB"},
      {1024e6 - 1, "976.56 MB"},
      {1024e6, "0.95 GB"},
      {1073741824, "1.0 GB"},
      {5368709120.0, "5.0 GB"},
      {-1, ""},
  };
  // Streaming the byte count after a failure names the case that broke.
  for (const auto& c : cases) EXPECT_EQ(Size_Text(c.bytes), c.text) << c.bytes;
}

TEST(SizeText, CaptionsHaveTheUnitStraightAfterTheNumber) {
  const std::pair<double, const char*> cases[] = {{999, "999bytes"},   {1000, "1.0KB"},    {1536, "1.5KB"},
                                                  {1024000, "0.98MB"}, {1024e6, "0.95GB"}, {-5, ""}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(Size_Caption(bytes), text) << bytes;
}

}  // namespace
}  // namespace quelta
