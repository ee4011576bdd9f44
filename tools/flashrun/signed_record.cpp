/*
 * Checks that --record and --signature form a record signed by a release key, and that the
 * parameter text names exactly that record's package and parameters. On success it fills
 * Record_Run with the package path built from the record, the parameters split into arguments, the
 * expected size and lower-case SHA-256, and the trimmed model. Every refusal is kRecordRefused.
 */
#include "tools/flashrun/signed_record.h"

#include <QProcess>

#include "common/release_signature.h"
#include "platform/text.h"

namespace flashrun {
namespace {

using quelta::platform::Trim;

Outcome Refused(const std::string& why) { return Fail(kRecordRefused, "record refused: " + why); }

// Wording of a failed check for the refusal message. "unknown" covers a value outside the four
// cases.
const char* Check_Text(quelta::Signature_Check check) {
  switch (check) {
    case quelta::Signature_Check::Valid: return "valid";
    case quelta::Signature_Check::Missing: return "no signature";
    case quelta::Signature_Check::Malformed: return "malformed";
    case quelta::Signature_Check::Wrong: return "not signed by a release key";
  }
  return "unknown";
}

}  // namespace

Outcome Record_Check(const Options& options, const std::vector<quelta::Public_Key>& keys,
                     const std::string& work, Record_Run& run) {
  // Both parts must be present before the signature is checked.
  if (!options.record) return Refused("no --record");
  if (options.signature.empty()) return Refused("no --signature");
  const quelta::Firmware_Record& record = *options.record;
  const auto check = quelta::Record_Verify(keys, record, options.signature);
  if (check != quelta::Signature_Check::Valid) return Refused(Check_Text(check));

  // Fields are trimmed first, so " 1024 " is read as 1024.
  const auto size = Size_Parse(Trim(record.filesize));
  if (!size) return Refused("no size of bytes in the record");
  const auto sha256 = Digest_Parse(Trim(record.sha256));
  if (!sha256) return Refused("no SHA-256 in the record");

  // The folder the agent downloads the record's package into, as it names it.
  const std::string package = (work.back() == '/' ? work : work + "/") + "update/" + Trim(record.model) +
                              "-" + Trim(record.date) + Trim(record.time) + "/" + Trim(record.filename);
  const std::string& text = options.text;
  // With work "/w", model "M", date "D", time "T" and filename "f.bin", the text must start with
  // "/w/update/M-DT/f.bin" followed by its end or a blank; "/w/update/M-DT/f.bin2" is refused.
  const bool path_leads = text.compare(0, package.size(), package) == 0 &&
                          (text.size() == package.size() || text[package.size()] == ' ');
  if (!path_leads) return Refused("the parameter text does not start with the record's package " + package);
  const std::string filepar = Trim(record.filepar);
  // The trimmed rest must equal the trimmed filepar exactly, so "-a  -b" does not match "-a -b".
  if (Trim(text.substr(package.size())) != filepar)
    return Refused("the package's parameters are not the record's: " + filepar);

  // The path built from the record is used, not one searched from the text.
  run.call.package = package;
  // An empty filepar gives no arguments.
  run.call.args = filepar.empty() ? QStringList() : QProcess::splitCommand(QString::fromStdString(filepar));
  run.size = *size;
  run.sha256 = *sha256;
  run.model = Trim(record.model);
  return Go_On();
}

}  // namespace flashrun
