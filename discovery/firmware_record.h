// A catalogue record as the maker's release key signed it. With release.keys installed a
// record is offered, downloaded and installed only when its relsig is a release signature
// over what this installation read of it: a server that is taken over can sign replies, never
// records.
#pragma once
#include <string>

#include "common/program_context.h"
#include "common/release_signature.h"

namespace quelta {

// The signed fields of a model's section of norrid.ini.
Firmware_Record Section_Record(const Program_Context& ctx, const std::string& section);
// The section's relsig value.
std::string Section_Record_Signature(const Program_Context& ctx, const std::string& section);

// Valid when the section carries a release signature by an installed release key; the cause
// in words otherwise (no release key installed, no signature, ...).
struct Record_Trust {
  bool valid = false;
  std::string why;
};
Record_Trust Record_Trust_Of(const Program_Context& ctx, const std::string& section);

}  // namespace quelta
