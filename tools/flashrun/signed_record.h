// The firmware record the maker's release key signed: run as root, flashrun runs nothing
// else than the package it names, with the parameters it names, of the size and SHA-256 it
// gives, whatever else the caller says.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/signature.h"
#include "tools/flashrun/options.h"
#include "tools/flashrun/outcome.h"
#include "tools/flashrun/package_call.h"

namespace flashrun {

// What a signed record lets this run do.
struct Record_Run {
  Package_Call call;   // <work>/update/<model>-<date><time>/<filename>, with filepar's arguments
  uint64_t size = 0;   // the record's filesize
  std::string sha256;  // the record's sha256, lower case
  std::string model;   // the record's model, trimmed: the drive written must still be one
};

// kRecordRefused when --record or --signature is missing, the signature is none by keys over
// the record, the record has no readable size or digest, or the parameter text is not the
// record's package path followed by its filepar (both trimmed). The text itself is all that
// is looked at: nothing on disk.
Outcome Record_Check(const Options& options, const std::vector<quelta::Public_Key>& keys,
                     const std::string& work, Record_Run& run);

}  // namespace flashrun
