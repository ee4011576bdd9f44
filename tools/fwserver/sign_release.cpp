/*
 * Implements sign-release: it loads the release key, checks the catalogue records and the
 * published program release against the files of the data folder, and signs them. Both checks fill
 * one Signed_Output in memory and stop with why at the first fault, so a refusal writes nothing.
 * Only when both pass are catalog.sig and the signed filedate.ini written, each atomically, and
 * the report printed. A part that is absent is skipped rather than refused, but the command fails
 * when both are absent.
 */
#include "tools/fwserver/sign_release.h"

#include <charconv>
#include <filesystem>
#include <optional>
#include <ostream>
#include <vector>

#include "common/release_signature.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "selfupdate/manifests.h"
#include "selfupdate/targets.h"
#include "tools/fwserver/catalog.h"
#include "tools/fwserver/file_reply.h"
#include "tools/fwserver/record_signatures.h"
#include "tools/fwserver/sha256.h"
#include "tools/fwserver/signing.h"
#include "tools/fwserver/text.h"

namespace fs = std::filesystem;

namespace fwserver {
namespace {

// What sign-release writes, made whole before anything is written.
struct Signed_Output {
  // Left empty when its part is absent; its file is then not written.
  std::optional<std::string> record_signatures;  // catalog.sig
  std::optional<std::string> dates;              // fwnewau/filedate.ini with the release signature
  std::vector<std::string> report;               // what was signed, printed at the end
};

// Accepts only text that is entirely decimal digits and fits in uint64_t: "123" gives 123, while
// "", "12a", "-1", "+5" or a value past 2^64-1 give nullopt.
std::optional<uint64_t> Whole_Number(const std::string& text) {
  uint64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// A file of the maker's data folder, read whole and bounded; nullopt when it cannot be.
std::optional<std::string> Text_Read(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  // The size bounds memory before anything is read.
  if (ec || size > kCatalogByteLimit) return std::nullopt;
  std::string text = quelta::platform::File_Read_All(file.string());
  // A read whose length differs from the size reported just before is refused.
  if (text.size() != size) return std::nullopt;
  return text;
}

// Why the record's package, where the data folder holds it, is not the one the record
// describes; "" when it is, or when the folder holds no such package.
std::string Package_Fault(const fs::path& root, const quelta::Firmware_Record& record) {
  // The same lookup the server uses for a request, so the check covers the file PCs would
  // download.
  const std::string path = "fwdrv/" + record.folder + "/" + record.filename;
  const auto file = Served_File(root, "/" + path);
  // A package the folder does not hold is not checked; only packages present must match their
  // record.
  if (!file) return {};
  const auto actual = File_Sha256(*file);
  if (!actual) return "package " + path + " cannot be read";
  // A malformed filesize gives nullopt, which never equals the byte count, so it is reported as a
  // size mismatch.
  if (Whole_Number(record.filesize) != actual->size)
    return "package " + path + " is " + std::to_string(actual->size) +
           " bytes, the record says filesize=" + record.filesize;
  // The record's digest may be in either case; the computed one is lower-case hex.
  if (actual->sha256 != Lower(record.sha256))
    return "package " + path + " has another SHA-256 than the record";
  return {};
}

// Every record of catalog.ini, each signed as the agent will read it.
bool Catalogue_Sign(const quelta::Secret_Key& key, const fs::path& root, Signed_Output& output,
                    std::string& why) {
  const fs::path file = root / "catalog.ini";
  std::error_code ec;
  // No catalog.ini is not an error: record_signatures stays empty and only the program release may
  // be signed.
  if (!fs::exists(file, ec)) return true;
  const auto text = Text_Read(file);
  Catalog catalog;
  if (!text) {
    why = "catalog.ini cannot be read, or is larger than " + std::to_string(kCatalogByteLimit) + " bytes";
    return false;
  }
  if (!Catalog_Parse(*text, catalog, why)) {
    why = "catalog.ini " + why;
    return false;
  }
  std::vector<std::pair<std::string, std::string>> signatures;
  for (const Catalog_Record& record : catalog.records) {
    // Used in every message, e.g. for section 3 the text starts "catalog.ini section 3 (" followed
    // by at most 80 bytes of the printable model.
    const std::string name = "section " + std::to_string(record.section) + " (" +
                             quelta::platform::Cut_Utf8(Printable(record.model), 80) + ")";
    std::string fault;
    const auto firmware = Firmware_Record_Of(record, fault);
    // Only a record that converted has its package checked, and that result replaces fault.
    if (firmware) fault = Package_Fault(root, *firmware);
    // The first faulty record refuses the whole catalogue, so catalog.sig never holds only some of
    // the records.
    if (!fault.empty()) {
      why = "catalog.ini " + name + ": " + fault;
      return false;
    }
    // Each signature is paired with Record_Digest of the same record.
    signatures.emplace_back(Record_Digest(*firmware), quelta::Record_Sign(key, *firmware));
    output.report.push_back("record " + name + " ver=" + Printable(firmware->ver));
  }
  // Made only after every record passed; with no records it still yields a catalog.sig text and "0
  // records signed".
  output.record_signatures = Record_Signatures_Text(signatures);
  output.report.push_back(std::to_string(signatures.size()) + " records signed into " +
                          kCatalogSignaturesName);
  return true;
}

// The program release below fwnewau/, as the self-updater reads it, signed when its three
// markers agree and every file it lists is in data/ with the size and SHA-256 filedate.ini
// gives it.
bool Program_Release_Sign(const quelta::Secret_Key& key, const fs::path& root, Signed_Output& output,
                          std::string& why) {
  const fs::path base = root / "fwnewau";
  const fs::path list = base / quelta::kManifestName, dates = base / quelta::kDatesName;
  std::error_code ec;
  // exists with an error code reports an unreadable entry as absent.
  const bool has_list = fs::exists(list, ec), has_dates = fs::exists(dates, ec);
  if (!has_list && !has_dates) return true;
  // One manifest without the other is refused, naming the one that is present.
  if (has_list != has_dates) {
    why = std::string("fwnewau/ holds ") + (has_list ? quelta::kManifestName : quelta::kDatesName) +
          " without " + (has_list ? quelta::kDatesName : quelta::kManifestName);
    return false;
  }
  const auto dates_text = Text_Read(dates);
  if (!dates_text) {
    why = "fwnewau/filedate.ini cannot be read";
    return false;
  }
  const quelta::Release_Markers markers = quelta::Manifest_Release_Markers(base.string());
  const std::string announced = Trim(quelta::platform::File_First_Line((base / "filever.dat").string()));
  if (markers.dated.empty() || markers.listed.empty()) {
    why = std::string("no release named in ") +
          (markers.dated.empty() ? quelta::kDatesName : quelta::kManifestName) +
          ": publish it with --version";
    return false;
  }
  // The three markers must agree: update.dat 2.1, filedate.ini 2.1 and filever.dat 2.0 is refused
  // as two releases mixed.
  if (markers.listed != markers.dated || announced != markers.dated) {
    why = "two releases mixed: update.dat " + Printable(markers.listed) + ", filedate.ini " +
          Printable(markers.dated) + ", filever.dat " + (announced.empty() ? "none" : Printable(announced));
    return false;
  }
  std::string lacking;
  const auto release = quelta::Manifest_Release(base.string(), &lacking);
  if (!release) {
    why = "filedate.ini has no size or no SHA-256 for " + Printable(lacking);
    return false;
  }
  if (release->files.empty()) {
    why = "update.dat lists no file";
    return false;
  }
  for (const quelta::Release_File& entry : release->files) {
    std::string fault;
    // Each entry is mapped as the self-updater places it; an entry that maps to no request path is
    // refused with that mapping's fault.
    const auto placed = quelta::File_Target_Of(quelta::Update_Folders{}, entry.key, entry.target, &fault);
    if (!placed) {
      why = "update.dat entry " + Printable(entry.key) + ": " + fault;
      return false;
    }
    const std::string path = "fwnewau/data/" + placed->request_path;
    const auto file = Served_File(root, "/" + path);
    const auto actual = file ? File_Sha256(*file) : std::nullopt;
    if (!actual) {
      why = path + " is missing or cannot be read";
      return false;
    }
    // A size mismatch is reported with both sizes; otherwise only that the digest differs.
    if (actual->size != entry.size || actual->sha256 != entry.sha256) {
      why = path + " differs from filedate.ini: " +
            (actual->size != entry.size
                 ? std::to_string(actual->size) + " bytes, filedate.ini says " + std::to_string(entry.size)
                 : std::string("another SHA-256"));
      return false;
    }
  }
  const std::string signature = quelta::Release_Sign(key, *release);
  // An empty signature skips the insert and, like a refused insert, ends in the control-character
  // message.
  const auto signed_dates = signature.empty()
                                ? std::nullopt
                                : quelta::platform::Profile_Text_Set(*dates_text, quelta::kReleaseSection,
                                                                     quelta::kReleaseSignatureKey, signature);
  if (!signed_dates) {
    why = "the release holds a control character in its version or an entry";
    return false;
  }
  output.dates = *signed_dates;
  output.report.push_back("release " + Printable(release->version) + " (" +
                          std::to_string(release->files.size()) + " files) signed into fwnewau/filedate.ini");
  return true;
}

}  // namespace

int Sign_Release(const std::string& key_file, const std::string& data_folder, std::ostream& out,
                 std::ostream& err) {
  std::string why;
  const auto key = Sign_Key_Load(key_file, why);
  if (!key) {
    err << "fwserver: " << why << "\n";
    return 2;
  }
  std::error_code ec;
  // The canonical folder is the root both checks and Served_File work from.
  const fs::path root = fs::canonical(data_folder, ec);
  if (ec || !fs::is_directory(root)) {
    err << "fwserver: no data folder " << data_folder << "\n";
    return 2;
  }
  Signed_Output output;
  // A catalogue fault stops before the program release is checked; both must pass before anything
  // is written.
  if (!Catalogue_Sign(*key, root, output, why) || !Program_Release_Sign(*key, root, output, why)) {
    err << "fwserver: nothing signed: " << why << "\n";
    return 2;
  }
  if (!output.record_signatures && !output.dates) {
    err << "fwserver: nothing to sign in " << data_folder << ": no catalog.ini, no published release\n";
    return 2;
  }
  auto write = [&](const fs::path& file, const std::optional<std::string>& text) {
    if (!text || quelta::platform::File_Write_Atomic(file.string(), *text)) return true;
    err << "fwserver: cannot write " << file.string() << "\n";
    return false;
  };
  // catalog.sig is written first; when filedate.ini then fails, catalog.sig stays written and the
  // exit code is 1.
  if (!write(root / kCatalogSignaturesName, output.record_signatures) ||
      !write(root / "fwnewau" / quelta::kDatesName, output.dates))
    return 1;
  // The report is printed only after both writes succeeded.
  for (const std::string& line : output.report) out << line << "\n";
  return 0;
}

}  // namespace fwserver
