/*
 * Tests how firmware-server URLs are built from a site base: fixed file paths, query strings with
 * percent-escaped values in a set key order, and package and data paths whose pieces are escaped
 * separately. The base is prepended as given, so an empty base leaves a bare path.
 */
#include <gtest/gtest.h>

#include "common/server_paths.h"

namespace quelta {
namespace {

const std::string kSite = "http://fw.example:8080";

TEST(ServerPaths, FixedPaths) {
  EXPECT_EQ(Probe_Url(kSite), "http://fw.example:8080/fwdrv/check.dat");
  EXPECT_EQ(Version_File_Url(kSite), "http://fw.example:8080/fwnewau/filever.dat");
  EXPECT_EQ(Manifest_Url(kSite), "http://fw.example:8080/fwnewau/update.dat");
  EXPECT_EQ(File_Dates_Url(kSite), "http://fw.example:8080/fwnewau/filedate.ini");
  EXPECT_EQ(Probe_Url(""), "/fwdrv/check.dat");
}

// Letters, digits and . _ ~ - pass through unchanged. Everything else, including space, % and each
// UTF-8 byte of non-ASCII text, becomes %XX in upper-case hex.
TEST(ServerPaths, QueryValuesAreEscaped) {
  struct Case {
    std::string value, sent;
  } cases[] = {
      {"DRW-1814BL", "DRW-1814BL"}, {"A&uos=XP", "A%26uos%3DXP"},
      {"GSA H42N", "GSA%20H42N"},   {"X#1?y/z", "X%231%3Fy%2Fz"},
      {"100%", "100%25"},           {"광드라이브", "%EA%B4%91%EB%93%9C%EB%9D%BC%EC%9D%B4%EB%B8%8C"},
      {"a.b_c~d", "a.b_c~d"},       {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Query_Escape(c.value), c.sent) << c.value;
}

// The query always carries model1 to model5 and then uos, with absent or empty models sent as
// empty values. An optional fourth argument appends u_bucket.
TEST(ServerPaths, CatalogQueryKeepsKeyOrderAndEmptyValues) {
  EXPECT_EQ(Catalog_Query_Url(kSite, {"M1", "", "A&B=C D#", "", ""}, "XP"),
            "http://fw.example:8080/corvell/get_model.asp?model1=M1&model2=&model3=A%26B%3DC%20D%23"
            "&model4=&model5=&uos=XP");
  // Fewer than five models: the missing ones go out empty.
  EXPECT_EQ(Catalog_Query_Url(kSite, {"M1"}, ""),
            "http://fw.example:8080/corvell/get_model.asp?model1=M1&model2=&model3=&model4=&model5=&uos=");
  // The agent's query ends with its bucket.
  EXPECT_EQ(Catalog_Query_Url(kSite, {"M1"}, "XP", 0),
            "http://fw.example:8080/corvell/get_model.asp?model1=M1&model2=&model3=&model4=&model5=&uos=XP"
            "&u_bucket=0");
  // The first 84 characters are the base plus model1= through model5=, all empty here, so what is
  // left is the tail that the bucket extends.
  EXPECT_EQ(Catalog_Query_Url(kSite, {}, "XP", 99).substr(84), "&uos=XP&u_bucket=99");
}

// The folder keeps its slashes while the file name is escaped whole, so ../x becomes ..%2Fx and
// cannot climb the path.
TEST(ServerPaths, PackageAndDataPathsEscapeEachPiece) {
  EXPECT_EQ(Package_Url(kSite, "hl/2008", "gsa h42n.exe"),
            "http://fw.example:8080/fwdrv/hl/2008/gsa%20h42n.exe");
  EXPECT_EQ(Package_Url(kSite, "a?b", "c#d&e.exe"), "http://fw.example:8080/fwdrv/a%3Fb/c%23d%26e.exe");
  // A file name cannot add path pieces.
  EXPECT_EQ(Package_Url(kSite, "f", "../x"), "http://fw.example:8080/fwdrv/f/..%2Fx");
  EXPECT_EQ(Data_File_Url(kSite, "image/fw 1.ico"), "http://fw.example:8080/fwnewau/data/image/fw%201.ico");
  EXPECT_EQ(Data_File_Url(kSite, "corvell"), "http://fw.example:8080/fwnewau/data/corvell");
}

// The report kind picks the endpoint, and u_os, u_model and u_ver come in that order; Failure_Info
// adds u_err. The profile from Query_Pairs is appended as is, its leading & included, with each
// value escaped.
TEST(ServerPaths, ReportsKeepKeyOrder) {
  EXPECT_EQ(Report_Url(kSite, Report_Kind::Success, "XP", "M 1", "1.0&x"),
            "http://fw.example:8080/corvell/put_succ_count.asp?u_os=XP&u_model=M%201&u_ver=1.0%26x");
  EXPECT_EQ(Report_Url(kSite, Report_Kind::Failure, "VISTA", "M1", ""),
            "http://fw.example:8080/corvell/put_fail_count.asp?u_os=VISTA&u_model=M1&u_ver=");
  std::string profile =
      Query_Pairs({{"u_key", ""}, {"u_dos", "XP-SP2"}, {"u_lang", "Korean"}, {"u_odd", "A=B"}});
  EXPECT_EQ(profile, "&u_key=&u_dos=XP-SP2&u_lang=Korean&u_odd=A%3DB");
  EXPECT_EQ(Report_Url(kSite, Report_Kind::Failure_Info, "XP", "M1", "1.02", "", profile),
            "http://fw.example:8080/corvell/put_fail_info.asp?u_os=XP&u_model=M1&u_ver=1.02&u_err="
            "&u_key=&u_dos=XP-SP2&u_lang=Korean&u_odd=A%3DB");
}

}  // namespace
}  // namespace quelta
