// The installer's result file queltafwup.txt: what flashrun reports about one package run,
// and how the agent records it.
#pragma once
#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "common/program_context.h"

namespace quelta {

struct Drive_Inventory;

inline constexpr const char* kResultFileName = "queltafwup.txt";
// A line of the result file is read up to this many bytes; the rest of it is skipped.
inline constexpr size_t kResultLineLimit = 255;

enum class Result_Kind { Status, Error_Code };

// What a run ended with: the words "OK" and "NG" of the result file (any case, trimmed), as
// the catalogue, the record and the history keep them; anything else is no result.
enum class Install_Status { None, Ok, Ng };
Install_Status Install_Status_Of(const std::string& text);

// One STATUS or error-code line: the text between its first and second "=", trimmed.
struct Result_Line {
  Result_Kind kind;
  std::string value;
};
using Result_Lines = std::vector<Result_Line>;

// The STATUS and error-code lines of a result file, in file order. Lines end at LF, CR LF
// or CR; empty lines and lines starting with ";" are skipped. A line whose trimmed upper-case
// text starts with "STATUS" is a status, one starting with "ERRORCODE", "ERROR CODE",
// "ERRCODE" or "ERR CODE" an error code; either without "=" gives nothing.
Result_Lines Result_File_Parse(std::istream& in);
Result_Lines Result_Text_Parse(const std::string& text);

// The time a result file was last written, kept when it could not be removed before a run.
using Result_Leftover = std::optional<std::filesystem::file_time_type>;

// Removes the result file before the model's package runs. When it stays (logged with the
// system's reason), its write time is returned: a file still bearing it after the run was
// not written by the installer.
Result_Leftover Result_File_Clear(const Program_Context& ctx, const std::string& model);

// Records the outcome of the model's package run: today's date as setupdate, then every
// status (setupresult, and the install record) and error code (errcode) of the result file
// in the model's section of norrid.ini, each logged. A missing file is logged, and so is a
// leftover of an earlier run, which gives no result either.
void Install_Succ_Chk(const Program_Context& ctx, const std::string& model, const Drive_Inventory& drives,
                      const Result_Leftover& leftover = {});
// Records a run that never reached the installer as the installer records a failure: today's
// date, NG and the error code, each logged.
void Install_Failure_Record(const Program_Context& ctx, const std::string& model,
                            const Drive_Inventory& drives, int error_code);

}  // namespace quelta
