/*
 * Builds package paths under the work folder from catalogue values, refusing any value that could
 * lead outside it, and judges a downloaded package against its record. Package_Known settles the
 * cheap cases: no file, wrong size, or a missing digest. Package_State then hashes the file on the
 * caller's thread, while Package_Check_Job hands only the hashing to a worker thread and posts the
 * answer back through the event loop. Package_Reject deletes a full-size package whose digest is
 * missing or wrong.
 */
#include "discovery/package_path.h"

#include <QCryptographicHash>
#include <QFile>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/activity_log.h"
#include "common/settings.h"
#include "common/signed_reply.h"
#include "platform/text.h"

namespace quelta {
namespace {

// Free of separators: the text stays one name.
bool Safe_Part(const std::string& text) {
  // The length 3 is needed: built from a plain literal, the string would end at the NUL, and NUL
  // would not be searched for.
  return text.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// date and time are joined after "-"; kept short, the folder name stays one the file
// system takes.
constexpr size_t kStampLimit = 32;
bool Safe_Stamp(const std::string& text) { return text.size() <= kStampLimit && Safe_Part(text); }

// A whole decimal number without sign; nullopt for anything else.
std::optional<std::uintmax_t> Whole_Number(const std::string& text) {
  // At most 19 digits keeps n * 10 + d inside 64 bits: 9 999 999 999 999 999 999 is below 2^64,
  // about 1.8e19.
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uintmax_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n;
}

}  // namespace

bool Sha256_Matches(const std::string& path, const std::string& expected, const std::atomic<bool>* stop) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return false;
  QCryptographicHash hash(QCryptographicHash::Sha256);
  // Reading in 256 KiB pieces keeps memory bounded and lets the stop flag be checked between
  // pieces.
  constexpr qint64 kPiece = 256 * 1024;
  QByteArray piece(kPiece, Qt::Uninitialized);
  while (true) {
    if (stop && stop->load()) return false;
    const qint64 got = file.read(piece.data(), kPiece);
    // A read error gives false, the same as a mismatch.
    if (got < 0) return false;
    if (got == 0) break;
    hash.addData(QByteArrayView(piece.constData(), got));
  }
  return Same_Text(hash.result().toHex().toStdString(), expected);
}

bool Safe_Name_Piece(const std::string& piece) {
  return !piece.empty() && piece != "." && piece != ".." && Safe_Part(piece);
}

bool Catalog_Value_Safe(const std::string& key, const std::string& value) {
  // Because the value is trimmed, one made only of spaces counts as empty and is accepted.
  std::string v = Trim(value);  // every reader trims what it reads
  if (v.empty()) return true;
  std::string k = Lower(Trim(key));
  if (k == "model" || k == "filename") return Safe_Name_Piece(v);
  if (k == "date" || k == "time") return Safe_Stamp(v);
  if (k == "folder") {
    size_t start = 0;
    while (true) {
      size_t slash = v.find('/', start);
      // Each "/"-separated part must be a safe name, so "a//b", "a/" and "/a" fail on their empty
      // part and "a/../b" fails on "..".
      if (!Safe_Name_Piece(v.substr(start, slash == std::string::npos ? slash : slash - start))) return false;
      if (slash == std::string::npos) return true;
      start = slash + 1;
    }
  }
  return true;
}

std::optional<std::string> Package_Folder(const Program_Context& ctx, const std::string& section) {
  if (!Safe_Name_Piece(section)) return std::nullopt;
  std::string date = Catalog_Read(ctx, section, "date");
  std::string time = Catalog_Read(ctx, section, "time");
  // Date and time are only bounded and free of separators; they may be empty. Section "M1" with
  // date "1" and time "2" gives <work folder>update/M1-12/.
  if (!Safe_Stamp(date) || !Safe_Stamp(time)) return std::nullopt;
  return ctx.work_folder + "update/" + section + "-" + date + time + "/";
}

std::optional<std::string> Package_File(const Program_Context& ctx, const std::string& section) {
  auto folder = Package_Folder(ctx, section);
  if (!folder) return std::nullopt;
  std::string filename = Catalog_Read(ctx, section, "filename");
  if (!Safe_Name_Piece(filename)) return std::nullopt;
  return *folder + filename;
}

namespace {

// What the package is without reading it through; nullopt when only its digest can tell,
// with the file and the catalogue's digest to compare it with.
std::optional<Package_Check> Package_Known(const Program_Context& ctx, const std::string& section,
                                           std::string& path, std::string& sha) {
  auto file = Package_File(ctx, section);
  if (!file || !File_Exists(*file)) return Package_Check::Absent;
  auto size = Whole_Number(Catalog_Read(ctx, section, "filesize"));
  std::error_code ec;
  auto actual = std::filesystem::file_size(*file, ec);
  // A missing or non-numeric filesize, a size that cannot be read and a different size all give
  // Size_Differs, so a partial file is never hashed.
  if (!size || ec || actual != *size) return Package_Check::Size_Differs;
  sha = Catalog_Read(ctx, section, "sha256");
  // Without a digest, a package passes on its size alone only when no keys are installed.
  if (sha.empty()) return Keys_Installed(ctx) ? Package_Check::Digest_Missing : Package_Check::Complete;
  path = *file;
  return std::nullopt;
}

}  // namespace

Package_Check Package_State(const Program_Context& ctx, const std::string& section) {
  std::string path, sha;
  // Here the hashing runs on the calling thread and blocks it for as long as a large file takes to
  // read.
  if (auto known = Package_Known(ctx, section, path, sha)) return *known;
  return Sha256_Matches(path, sha) ? Package_Check::Complete : Package_Check::Digest_Differs;
}

Package_Check_Job::Package_Check_Job(const Program_Context& ctx, std::string section, QObject* parent)
    : QObject(parent), ctx_(ctx), section_(std::move(section)) {}

Package_Check_Job::~Package_Check_Job() {
  // Raising stop_ before the join makes the reader end within one piece.
  stop_ = true;
  if (reader_.joinable()) reader_.join();
}

void Package_Check_Job::Start() {
  // The catalogue and the size are read here, on this thread; only the digest goes to the
  // reader.
  std::string path, sha;
  if (auto known = Package_Known(ctx_, section_, path, sha)) {
    // Even an answer known at once is posted, so finished never comes before Start returns.
    QMetaObject::invokeMethod(
        this, [this, check = *known] { emit finished(check); }, Qt::QueuedConnection);
    return;
  }
  // The job outlives the reader (its destructor joins it), so the posted answer finds it.
  reader_ = std::thread([this, path, sha] {
    const bool same = Sha256_Matches(path, sha, &stop_);
    // When the destructor has raised stop_, no answer is posted.
    if (stop_) return;
    QMetaObject::invokeMethod(
        this, [this, same] { emit finished(same ? Package_Check::Complete : Package_Check::Digest_Differs); },
        Qt::QueuedConnection);
  });
}

bool Package_Complete(const Program_Context& ctx, const std::string& section) {
  return Package_State(ctx, section) == Package_Check::Complete;
}

bool Package_Reject(const Program_Context& ctx, const std::string& section, Package_Check check) {
  // Only digest failures remove the file; Absent and Size_Differs leave it where it is.
  if (check != Package_Check::Digest_Missing && check != Package_Check::Digest_Differs) return false;
  auto path = Package_File(ctx, section);
  if (!path) return false;
  (void)Remove_Logged(ctx, *path);
  Log_Write(ctx,
            "package refused = " +
                std::string(check == Package_Check::Digest_Missing ? "no SHA-256 in the signed catalogue"
                                                                   : "SHA-256 does not match the catalogue") +
                ", " + platform::Cut_Utf8(*path, 255));
  return true;
}

}  // namespace quelta
