// The installer's result file queltafwup.txt: what flashrun reports about one package run,
// and how the agent records it.
#pragma once
#include <istream>
#include <string>
#include <vector>

namespace quelta {

struct Drive_Inventory;

inline constexpr const char* kResultFileName = "queltafwup.txt";
// A line of the result file is read up to this many bytes; the rest of it is skipped.
inline constexpr size_t kResultLineLimit = 255;

enum class Result_Kind { Status, Error_Code };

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

// Records the outcome of the model's package run: today's date as setupdate, then every
// status (setupresult, and the install record) and error code (errcode) of the result file
// in the model's section of norrid.ini, each logged. A missing file is logged.
void Install_Succ_Chk(const std::string& model, const Drive_Inventory& drives);

}  // namespace quelta
