/*
 * Checks the self-updater's manifest readers against files written into a sandboxed folder. It
 * covers splitting file-list lines into entries, the caps on line length, entry count and value
 * length, and reading dates, sizes and digests from the date manifest's sections. It also covers
 * deciding whether an entry changed, summing the sizes of changed entries, reading the release a
 * signature covers, and the end step that turns the new date manifest into the old one. The
 * fixture gives each test a fresh folder; tests with several cases reuse it and rewrite or remove
 * the files each case depends on.
 */
#include "selfupdate/manifests.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "common/settings.h"
#include "tests/support/sandbox.h"

namespace quelta {
namespace {

namespace fs = std::filesystem;

// The self-updater's own folder in a sandbox, with [userinfo] filedate of the settings file.
class ManifestTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(own); }
  void Write(const char* name, const std::string& text) const { box.Write(std::string("own/") + name, text); }
  void Filedate(const std::string& date) const {
    EXPECT_TRUE(Setting_Write(box.Ctx(), setting::userinfo_filedate, date));
  }
  bool Exists(const char* name) const { return fs::exists(own + name); }

  test::Sandbox box;
  // Initialised from box, so box must stay declared above this member; members are built in
  // declaration order.
  const std::string own = box.Path("own/");
};

TEST(ManifestEntryTest, OnlyLinesWithOneEqualsSignAreEntries) {
  struct Case {
    const char* line;
    std::optional<std::pair<std::string, std::string>> entry;
  };
  // Both "\r\n" and a trailing "\r" are stripped, and spaces around the key are kept. A remark, a
  // section header, an empty line and a line with zero or two "=" signs give no entry.
  const Case cases[] = {
      {"read_eng.txt=APP_DIR", std::pair{"read_eng.txt", "APP_DIR"}},
      {"doc\\changes.txt=APP_DIR\\doc\r", std::pair{"doc\\changes.txt", "APP_DIR\\doc"}},
      {" spaced.txt =WIN_DIR", std::pair{" spaced.txt ", "WIN_DIR"}},  // the key as written
      {"; remark=APP_DIR", std::nullopt},
      {";", std::nullopt},
      {"no sign here", std::nullopt},
      {"a=b=c", std::nullopt},
      {"[files]", std::nullopt},
      {"", std::nullopt},
      {"\r", std::nullopt},
  };
  for (const auto& c : cases) {
    auto entry = Manifest_Entry_Of(c.line);
    ASSERT_EQ(entry.has_value(), c.entry.has_value()) << c.line;
    if (entry) {
      EXPECT_EQ(std::pair(entry->key, entry->target), *c.entry) << c.line;
    }
  }
}

TEST_F(ManifestTest, EntriesAreReadLineByLineWithinTheirBounds) {
  EXPECT_TRUE(Manifest_Entries(own).empty());  // no update.dat

  // This line is cut at kManifestLineLimit before its "=", so it yields no entry, and none of its
  // tail becomes a line of its own. "\n" ends a line like "\r\n", and the last line is read
  // without a line end.
  const std::string long_line = std::string(kManifestLineLimit, 'x') + "=APP_DIR";
  Write(kManifestName, "; files\r\na=APP_DIR\r\nb=SYS_DIR\n" + long_line + "\r\nc=WIN_DIR");
  std::string keys;
  for (const auto& entry : Manifest_Entries(own)) keys += entry.key + "=" + entry.target + "|";
  EXPECT_EQ(keys, "a=APP_DIR|b=SYS_DIR|c=WIN_DIR|");  // the long line lost its "=" to the cut

  std::string many;
  // Five entries over the cap; only kManifestEntryLimit of them come back.
  for (size_t i = 0; i < kManifestEntryLimit + 5; ++i) many += "f" + std::to_string(i) + "=APP_DIR\n";
  Write(kManifestName, many);
  EXPECT_EQ(Manifest_Entries(own).size(), kManifestEntryLimit);
}

TEST_F(ManifestTest, ValuesAreCutAndRead) {
  const std::string long_date(200, '9');
  Write(kDatesName,
        "[dateinfo]\r\nlong=" + long_date +
            "\r\n[sizeinfo]\r\nplain=123\r\nspaced= 42 \r\nbig=4294967296\r\nempty=\r\nsigned=-1\r\n"
            "unit=12kb\r\ntoo_big=9223372036854775808\r\n"
            "[sha256info]\r\nplain=AbCDef0123\r\n");
  // A date longer than kManifestValueLimit comes back cut to that length. A digest is read in
  // lower case, and a missing key gives "".
  EXPECT_EQ(Manifest_Date(box.Ctx(), own, kDatesName, "long"), long_date.substr(0, kManifestValueLimit));
  EXPECT_EQ(Manifest_Digest(own, "plain"), "abcdef0123");
  EXPECT_EQ(Manifest_Digest(own, "none"), "");

  // Surrounding spaces are trimmed, and 4294967296 shows sizes need more than 32 bits.
  // 9223372036854775808 is one past the int64 maximum and is refused, as are a sign, a unit and an
  // empty value.
  const std::pair<const char*, std::optional<int64_t>> sizes[] = {
      {"plain", 123},           {"spaced", 42},         {"big", 4294967296LL},     {"empty", std::nullopt},
      {"signed", std::nullopt}, {"unit", std::nullopt}, {"too_big", std::nullopt}, {"missing", std::nullopt}};
  for (const auto& [key, size] : sizes) EXPECT_EQ(Manifest_Size(own, key), size) << key;
}

TEST_F(ManifestTest, ChangedWhenTheOldDateSortsBeforeTheNew) {
  struct Case {
    const char* name;
    std::optional<std::string> old_date;  // nullopt: no old manifest
    std::string new_date;
    std::string filedate;  // [userinfo] filedate
    bool changed;
  };
  // Dates compare as text, not as numbers. "2008-10-1" sorts before "2008-7-1" because '1' < '7'
  // at the sixth character, so it is no change. A missing, "0" or empty old date falls back to the
  // filedate setting, and 20270101000000 is newer than the new date, so nothing changed.
  const Case cases[] = {
      {"newer", "20261101000000", "20261201000000", "", true},
      {"equal", "20261201000000", "20261201000000", "", false},
      {"older on the server", "20261201000000", "20261101000000", "", false},
      {"no old manifest: setup's date is older", std::nullopt, "20261201000000", "20260101000000", true},
      {"no old manifest: setup's date is the same", std::nullopt, "20261201000000", "20261201000000", false},
      {"old 0 falls back", "0", "20261201000000", "20270101000000", false},
      {"old empty falls back", "", "20261201000000", "20270101000000", false},
      {"no fallback either: any date counts", std::nullopt, "20261201000000", "", true},
      {"no new date", std::nullopt, "", "", false},
      {"with leading zeros", "2008-07-01", "2008-10-01", "", true},
      {"without them the text order wins", "2008-7-1", "2008-10-1", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed each time so a case without an old manifest does not see the previous case's one.
    fs::remove(own + kOldDatesName);
    if (c.old_date) Write(kOldDatesName, "[dateinfo]\r\nimage\\fw.ico=" + *c.old_date + "\r\n");
    Write(kDatesName, "[dateinfo]\r\nimage\\fw.ico=" + c.new_date + "\r\n");
    Filedate(c.filedate);
    EXPECT_EQ(Update_File_Check(box.Ctx(), own, "image\\fw.ico"), c.changed);
  }
}

TEST_F(ManifestTest, CountingSumsTheSizesOfChangedEntries) {
  struct Case {
    const char* name;
    std::string sizes;  // sizeinfo lines; every entry dated 2 except "same" (dated 1)
    int count;
    int64_t total;
    bool complete;
  };
  // 2000000000 + 2000000000 + 300 = 4000000300 overflows 32 bits; "same" has equal old and new
  // dates, so its 7 is not added. With b lacking a valid size, the count ends at 2 with total 10:
  // c's 5 is never added and the count is marked incomplete.
  const Case cases[] = {
      {"beyond 31 bits", "a=2000000000\nb=2000000000\nc=300\nsame=7\n", 3, 4000000300LL, true},
      {"no size stops the count", "a=10\nc=5\nsame=7\n", 2, 10, false},
      {"a size that is no number stops it too", "a=10\nb=ten\nc=5\n", 2, 10, false},
  };
  // An empty filedate leaves no fallback, so a, b and c, missing from the old manifest, count as
  // changed.
  Filedate("");
  Write(kManifestName, ";list\r\na=APP_DIR\r\nsame=APP_DIR\r\nb=APP_DIR\\image\r\nc=SYS_DIR\r\n");
  Write(kOldDatesName, "[dateinfo]\nsame=1\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write(kDatesName, "[dateinfo]\na=2\nb=2\nc=2\nsame=1\n[sizeinfo]\n" + c.sizes);
    const Update_Count counted = Get_Update_Count(box.Ctx(), own);
    EXPECT_EQ(counted.count, c.count);
    EXPECT_EQ(counted.total_size, c.total);
    EXPECT_EQ(counted.complete, c.complete);
  }
  fs::remove(own + kManifestName);
  // Without a file list nothing is counted.
  EXPECT_EQ(Get_Update_Count(box.Ctx(), own).count, 0);
}

// The release the manifests name is what its signature covers: a release signed from the
// same files verifies against the one read back.
TEST_F(ManifestTest, TheReleaseIsReadAsItsSignatureCoversIt) {
  EXPECT_EQ(Manifest_Release_Markers(own).listed, "");  // no manifests
  const std::string digest_a(64, 'a'), digest_b(64, 'b');
  // The release remark appears twice with the same version and is read trimmed; ";release=" lines
  // are remarks, so they are not entries.
  Write(kManifestName,
        "; program files\r\n;release= 1.0.2 \r\n[files]\r\na.txt=APP_DIR\r\nimage\\b.jpg=APP_DIR\\image\r\n"
        ";release=1.0.2\r\n");
  const std::string dates = "[release]\r\nversion=1.0.2\r\nsignature=c2lnbg==\r\n[sizeinfo]\r\na.txt=5\r\n";
  // a.txt's digest is written as upper-case 'A's and read back in lower case, which is why
  // digest_a, all 'a's, matches it.
  Write(kDatesName, dates + "image\\b.jpg=70000\r\n[sha256info]\r\na.txt=" + std::string(64, 'A') +
                        "\r\nimage\\b.jpg=" + digest_b + "\r\n");
  const Release_Markers markers = Manifest_Release_Markers(own);
  EXPECT_EQ(markers.listed, "1.0.2");  // named twice, trimmed
  EXPECT_EQ(markers.dated, "1.0.2");
  EXPECT_EQ(markers.signature, "c2lnbg==");

  const std::optional<Program_Release> read = Manifest_Release(own);
  ASSERT_TRUE(read.has_value());
  // Built apart from the files. Release_Verify returns Valid only when the release read back
  // equals this one in version, keys, targets, sizes and digests.
  const Program_Release signed_release{
      "1.0.2", {{"a.txt", "APP_DIR", 5, digest_a}, {"image\\b.jpg", "APP_DIR\\image", 70000, digest_b}}};
  const Key_Pair maker = Key_Pair_Make();
  EXPECT_EQ(Release_Verify({maker.public_key}, *read, Release_Sign(maker.secret_key, signed_release)),
            Signature_Check::Valid);
  // Changing one target alone makes the signature Wrong.
  Program_Release other = signed_release;
  other.files[1].target = "SYS_DIR";
  EXPECT_EQ(Release_Verify({maker.public_key}, *read, Release_Sign(maker.secret_key, other)),
            Signature_Check::Wrong);

  // Two different versions are joined as "1.0.2 and 1.0.1"; the third, 1.0.0, does not appear in
  // the result.
  Write(kManifestName, ";release=1.0.2\r\na.txt=APP_DIR\r\n;release=1.0.1\r\n;release=1.0.0\r\n");
  EXPECT_EQ(Manifest_Release_Markers(own).listed, "1.0.2 and 1.0.1");

  // An entry without its size or its digest leaves nothing to sign.
  struct Case {
    const char* what;
    std::string dates;
  } cases[] = {
      {"no size", dates + "[sha256info]\r\na.txt=" + digest_a + "\r\nimage\\b.jpg=" + digest_b + "\r\n"},
      {"no digest", dates + "image\\b.jpg=70000\r\n[sha256info]\r\na.txt=" + digest_a + "\r\n"},
  };
  // In both cases image\b.jpg is the entry that lacks something, and Manifest_Release names it
  // through the out parameter.
  Write(kManifestName, "a.txt=APP_DIR\r\nimage\\b.jpg=APP_DIR\\image\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write(kDatesName, c.dates);
    std::string lacking;
    EXPECT_FALSE(Manifest_Release(own, &lacking).has_value());
    EXPECT_EQ(lacking, "image\\b.jpg");
  }
}

TEST_F(ManifestTest, EndStepMakesTheNewManifestTheOldOnlyWhenBothCame) {
  struct Case {
    const char* name;
    bool old_there, list_there, new_there;
    const char* old_after;  // text of filedate_old.ini afterwards ("" when none)
  };
  const Case cases[] = {
      {"both", true, true, true, "new"},
      {"first completed run", false, true, true, "new"},
      {"new manifest missing: the old is kept", true, true, false, "old"},
      {"file list missing: the old is kept", true, false, true, "old"},
      {"file list missing before any completed run", false, false, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared because an earlier case may have left its new manifest in place as the old one.
    fs::remove(own + kOldDatesName);
    if (c.list_there) Write(kManifestName, "a=APP_DIR\r\n");
    if (c.old_there) Write(kOldDatesName, "old");
    if (c.new_there) Write(kDatesName, "new");
    // Returns true only when both manifests are there, and then the new date manifest replaces the
    // old. The file list and the new date manifest are removed in every case, and a missing file
    // reads as "".
    EXPECT_EQ(Update_End_Check(box.Ctx(), own), c.list_there && c.new_there);
    EXPECT_FALSE(Exists(kManifestName));
    EXPECT_FALSE(Exists(kDatesName));
    EXPECT_EQ(test::Read_File(own + kOldDatesName), c.old_after);
  }
}

}  // namespace
}  // namespace quelta
