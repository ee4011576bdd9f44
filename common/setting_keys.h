// Keys of the settings file queltafwup.ini and of the catalogue norrid.ini. Each constant
// is named after its key (settings keys after section and key), so a search for a key
// finds every place that reads or writes it.
#pragma once

namespace quelta {

// A key of the settings file: its section and its name.
struct Setting_Key {
  const char* section;
  const char* key;
};

namespace setting {
inline constexpr Setting_Key autoplay_inst_path{"autoplay", "inst_path"};
inline constexpr Setting_Key userinfo_sitename{"userinfo", "sitename"};
inline constexpr Setting_Key userinfo_user_skin{"userinfo", "user_skin"};
inline constexpr Setting_Key userinfo_where_set{"userinfo", "where_set"};
inline constexpr Setting_Key userinfo_week_set{"userinfo", "week_set"};
inline constexpr Setting_Key userinfo_week_gibon{"userinfo", "week_gibon"};
inline constexpr Setting_Key userinfo_week_ins{"userinfo", "week_ins"};
inline constexpr Setting_Key userinfo_week_ran{"userinfo", "week_ran"};
inline constexpr Setting_Key userinfo_week_time{"userinfo", "week_time"};
inline constexpr Setting_Key userinfo_opt{"userinfo", "opt"};
inline constexpr Setting_Key userinfo_opt_tmp{"userinfo", "opt_tmp"};
inline constexpr Setting_Key userinfo_current{"userinfo", "current"};
inline constexpr Setting_Key userinfo_totalsize{"userinfo", "totalsize"};
inline constexpr Setting_Key userinfo_filever{"userinfo", "filever"};
inline constexpr Setting_Key userinfo_info_ok{"userinfo", "info_ok"};
inline constexpr Setting_Key userinfo_serverput{"userinfo", "serverput"};
inline constexpr Setting_Key userinfo_guid{"userinfo", "guid"};
inline constexpr Setting_Key userinfo_filedate{"userinfo", "filedate"};
// This PC's number 0..99 for staged releases: drawn once, then sent with every catalogue query.
inline constexpr Setting_Key userinfo_bucket{"userinfo", "bucket"};
inline constexpr Setting_Key LOGON_GROUP{"LOGON", "GROUP"};
}  // namespace setting

// Keys of a model's section of norrid.ini (catalogue record and per-model flags), and of
// its section "update" (the update list).
namespace catalog {
inline constexpr const char* model = "model";
inline constexpr const char* ver = "ver";
inline constexpr const char* verfield = "verfield";
inline constexpr const char* folder = "folder";
inline constexpr const char* filename = "filename";
inline constexpr const char* filesize = "filesize";
inline constexpr const char* date = "date";
inline constexpr const char* time = "time";
inline constexpr const char* filepar = "filepar";
inline constexpr const char* reboot = "reboot";
inline constexpr const char* sha256 = "sha256";
inline constexpr const char* downselect = "downselect";
inline constexpr const char* download = "download";
inline constexpr const char* setupselect = "setupselect";
inline constexpr const char* runsetup = "runsetup";
inline constexpr const char* setup = "setup";
inline constexpr const char* update = "update";
inline constexpr const char* up_seq = "up_seq";
inline constexpr const char* setupdate = "setupdate";
inline constexpr const char* setupresult = "setupresult";
inline constexpr const char* errcode = "errcode";
}  // namespace catalog

// Keys of a model's section of the install record fwins.ini.
namespace record {
inline constexpr const char* ret = "ret";
inline constexpr const char* upver = "upver";
inline constexpr const char* oldver = "oldver";
}  // namespace record

}  // namespace quelta
