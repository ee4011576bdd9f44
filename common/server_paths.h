// Every path and query the programs send to the update server, in one place.
//
// The site address is the server's base address without a trailing "/"; each path is
// appended to it. Query values and path pieces that come from drives, settings or the
// server itself are percent-encoded, so no value can change what a request says.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace quelta {

inline constexpr const char* kProbePath = "/fwdrv/check.dat";
inline constexpr const char* kVersionFilePath = "/fwnewau/filever.dat";
inline constexpr const char* kCatalogQueryPath = "/corvell/get_model.asp?";
inline constexpr const char* kPackagePath = "/fwdrv/";
inline constexpr const char* kSuccessReportPath = "/corvell/put_succ_count.asp?";
inline constexpr const char* kFailureReportPath = "/corvell/put_fail_count.asp?";
inline constexpr const char* kFailureInfoPath = "/corvell/put_fail_info.asp?";
inline constexpr const char* kUpdateBasePath = "/fwnewau";
inline constexpr const char* kManifestPath = "/update.dat";
inline constexpr const char* kFileDatesPath = "/filedate.ini";
inline constexpr const char* kDataPath = "/data/";

// A query value: every byte except A-Z a-z 0-9 - . _ ~ as %XX.
std::string Query_Escape(const std::string& value);
// A path of "/"-separated pieces, each piece escaped like a query value.
std::string Path_Escape(const std::string& path);
// "&key=value" for each pair in order, values escaped: the report's profile fragment.
std::string Query_Pairs(const std::vector<std::pair<std::string, std::string>>& pairs);

// Reachability probe and the self-update version file (no query).
inline std::string Probe_Url(const std::string& site) { return site + kProbePath; }
inline std::string Version_File_Url(const std::string& site) { return site + kVersionFilePath; }

// get_model.asp?model1=..&model2=..&model3=..&model4=..&model5=..&uos=..
std::string Catalog_Query_Url(const std::string& site, const std::vector<std::string>& models,
                              const std::string& uos);
// The same with &u_bucket=<bucket>, the PC's number 0..99 that decides which staged
// releases it is offered: what the agent sends.
std::string Catalog_Query_Url(const std::string& site, const std::vector<std::string>& models,
                              const std::string& uos, int bucket);

// /fwdrv/<folder>/<filename> of a catalogue entry.
std::string Package_Url(const std::string& site, const std::string& folder, const std::string& filename);

enum class Report_Kind { Success, Failure, Failure_Info };

// put_succ_count.asp / put_fail_count.asp: u_os, u_model, u_ver; put_fail_count.asp with
// u_err when err is given (only the code of a package that never ran goes without consent).
// put_fail_info.asp: u_os, u_model, u_ver, u_err, then the profile fragment, which must
// already be escaped (built with Query_Pairs).
std::string Report_Url(const std::string& site, Report_Kind kind, const std::string& os,
                       const std::string& model, const std::string& ver, const std::string& err = {},
                       const std::string& profile = {});

// The self-updater's base address and files.
inline std::string Update_Base_Url(const std::string& site) { return site + kUpdateBasePath; }
inline std::string Manifest_Url(const std::string& site) { return Update_Base_Url(site) + kManifestPath; }
inline std::string File_Dates_Url(const std::string& site) { return Update_Base_Url(site) + kFileDatesPath; }
// /fwnewau/data/<path>, path with "/" between folders.
std::string Data_File_Url(const std::string& site, const std::string& path);

}  // namespace quelta
