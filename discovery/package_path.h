// Where a catalogue entry's firmware package lives on disk, and whether it is complete.
//
// The folder is <work folder>update/<section>-<date><time>/. It is named by the catalogue
// section, which is the record's model text: the update list and the download batch both
// name the folder this way, so a package is found wherever it was fetched from.
//
// Every piece comes from the server, so a piece that could lead out of update/ (a "/", "\"
// or NUL in it, or a name "." or "..") makes the path unavailable.
#pragma once
#include <QObject>
#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "common/program_context.h"

namespace quelta {

// True when the text can be one file or folder name inside another folder: not empty, not
// "." or "..", no "/", "\" or NUL.
bool Safe_Name_Piece(const std::string& piece);

// False when a catalogue value of a key that forms a local path or a server path (model,
// date, time, filename, folder) could lead out of its folder. folder may name sub-folders
// joined by "/", each a safe name. Empty values and other keys are always accepted.
bool Catalog_Value_Safe(const std::string& key, const std::string& value);

// <work folder>update/<section>-<date><time>/, from the section's date and time values.
// nullopt when the section is not a safe name or date or time hold a separator.
std::optional<std::string> Package_Folder(const Program_Context& ctx, const std::string& section);

// Package_Folder(ctx, section) followed by the section's filename value; nullopt when either is
// unavailable.
std::optional<std::string> Package_File(const Program_Context& ctx, const std::string& section);

// What the package file on disk is against its catalogue record.
enum class Package_Check {
  Complete,        // the record's size, and its sha256 when it has one
  Absent,          // no file, or no safe path for one
  Size_Differs,    // not (yet) the record's size, or no readable filesize
  Digest_Missing,  // the record has no sha256, and installed keys require one
  Digest_Differs,  // the record's sha256 is not the file's
};
Package_Check Package_State(const Program_Context& ctx, const std::string& section);

// True when the package file exists, its size equals the section's filesize (a whole
// decimal number) and its SHA-256 matches the section's sha256 (which installed keys make
// required).
bool Package_Complete(const Program_Context& ctx, const std::string& section);

// A package of the whole size that fails its digest is removed, so nothing can run it, and
// the activity log says why. True when that happened.
bool Package_Reject(const Program_Context& ctx, const std::string& section, Package_Check check);

// True when the file's SHA-256 is the expected hex digest (any case). A raised stop ends
// the reading between pieces, with false.
bool Sha256_Matches(const std::string& path, const std::string& expected,
                    const std::atomic<bool>* stop = nullptr);

// Package_State with the digest read on a worker thread: a large package takes seconds to
// read, and the event loop goes on meanwhile. finished comes once, always from the event
// loop; deleting the job stops the reading (within one piece) and no finished comes.
class Package_Check_Job : public QObject {
  Q_OBJECT
 public:
  explicit Package_Check_Job(const Program_Context& ctx, std::string section, QObject* parent = nullptr);
  ~Package_Check_Job() override;
  void Start();

 signals:
  void finished(quelta::Package_Check check);

 private:
  const Program_Context& ctx_;
  std::string section_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

}  // namespace quelta
