/*
 * Builds every address sent to the update server by appending fixed paths to the site address.
 * Every value from outside is escaped through Query_Escape. Path_Escape escapes the pieces of a
 * path but keeps the slashes between them, and Query_Pairs builds the escaped profile fragment
 * that Report_Url appends unchanged.
 */
#include "common/server_paths.h"

#include <QByteArray>

namespace quelta {

std::string Query_Escape(const std::string& value) {
  QByteArray raw(value.data(), static_cast<qsizetype>(value.size()));
  // With no extra excluded or included bytes, toPercentEncoding keeps only unreserved characters,
  // so "a b/c" becomes "a%20b%2Fc".
  return raw.toPercentEncoding().toStdString();
}

std::string Path_Escape(const std::string& path) {
  std::string out;
  size_t start = 0;
  while (true) {
    // Pieces are escaped one at a time, so slashes stay separators: "fw/v 1" becomes "fw/v%201".
    // With no slash left, substr takes the rest; an empty path gives "".
    size_t slash = path.find('/', start);
    out += Query_Escape(path.substr(start, slash - start));
    if (slash == std::string::npos) break;
    out += '/';
    start = slash + 1;
  }
  return out;
}

std::string Query_Pairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) out += "&" + key + "=" + Query_Escape(value);
  return out;
}

std::string Catalog_Query_Url(const std::string& site, const std::vector<std::string>& models,
                              const std::string& uos) {
  std::string url = site + kCatalogQueryPath;
  // Exactly five model parameters are always sent: models past the fifth are dropped and missing
  // ones go empty, so one model "X" gives model1=X&model2=&model3=&model4=&model5=.
  for (size_t i = 0; i < 5; ++i) {
    if (i > 0) url += "&";
    url += "model" + std::to_string(i + 1) + "=" + Query_Escape(i < models.size() ? models[i] : "");
  }
  return url + "&uos=" + Query_Escape(uos);
}

std::string Catalog_Query_Url(const std::string& site, const std::vector<std::string>& models,
                              const std::string& uos, int bucket) {
  return Catalog_Query_Url(site, models, uos) + "&u_bucket=" + std::to_string(bucket);
}

std::string Package_Url(const std::string& site, const std::string& folder, const std::string& filename) {
  return site + kPackagePath + Path_Escape(folder) + "/" + Query_Escape(filename);
}

std::string Report_Url(const std::string& site, Report_Kind kind, const std::string& os,
                       const std::string& model, const std::string& ver, const std::string& err,
                       const std::string& profile) {
  const char* script = kind == Report_Kind::Success   ? kSuccessReportPath
                       : kind == Report_Kind::Failure ? kFailureReportPath
                                                      : kFailureInfoPath;
  std::string url = site + script + "u_os=" + Query_Escape(os) + "&u_model=" + Query_Escape(model) +
                    "&u_ver=" + Query_Escape(ver);
  // Failure_Info always sends u_err, even empty, and appends profile without escaping it.
  if (kind == Report_Kind::Failure_Info) url += "&u_err=" + Query_Escape(err) + profile;
  // A plain failure sends u_err only when there is a code; a success never sends one.
  if (kind == Report_Kind::Failure && !err.empty()) url += "&u_err=" + Query_Escape(err);
  return url;
}

std::string Data_File_Url(const std::string& site, const std::string& path) {
  // Data files sit under the self-updater's base, not the site root.
  return Update_Base_Url(site) + kDataPath + Path_Escape(path);
}

}  // namespace quelta
