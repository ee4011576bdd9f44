// Reading the notice file: line ends of every kind, the byte-order mark, the size bound.
#include <gtest/gtest.h>

#include "consent/notice.h"
#include "tests/support/sandbox.h"

namespace quelta {
namespace {

TEST(NoticeTest, LinesEndAtCrLfOrBoth) {
  struct Case {
    const char* what;
    std::string file, text;
  } cases[] = {
      {"CR LF", "one\r\ntwo\r\n", "one\ntwo"},
      {"LF", "one\ntwo", "one\ntwo"},
      {"CR alone", "one\rtwo\r", "one\ntwo"},
      {"mixed, with empty lines", "one\r\r\ntwo\n\nthree\r\rfour", "one\n\ntwo\n\nthree\n\nfour"},
      {"byte-order mark", "\xEF\xBB\xBFone\r\n", "one"},
      {"empty", "", ""},
      {"markup stays text", "<b>x</b> &amp; <img src=a>\r\n", "<b>x</b> &amp; <img src=a>"},
  };
  test::Sandbox box;
  for (const Case& c : cases) EXPECT_EQ(Notice_Read(box.Write("read.txt", c.file)), c.text) << c.what;
  EXPECT_EQ(Notice_Read(box.Path("missing.txt")), "");
}

TEST(NoticeTest, ALongFileIsCutAtACharacterBoundary) {
  test::Sandbox box;
  // "가" is three bytes: 10 bytes cut inside the fourth.
  std::string hangul;
  for (int i = 0; i < 1000; ++i) hangul += "가";
  EXPECT_EQ(Notice_Read(box.Write("read.txt", hangul + "\r\nmore\r\n"), 10), "가가가");
  // The bound is on the file's bytes: 64 KB of six-byte lines are 10922 lines and a part.
  std::string lines, shown;
  for (int i = 0; i < 100000; ++i) lines += "line\r\n";
  for (int i = 0; i < 10922; ++i) shown += "line\n";
  EXPECT_EQ(Notice_Read(box.Write("read.txt", lines)), shown + "line");
}

}  // namespace
}  // namespace quelta
