// The notice of the consent dialog: read_<language code>.txt of the install folder, shown as
// plain text.
#pragma once
#include <cstddef>
#include <string>
#include "common/messages.h"
#include "common/program_context.h"

namespace quelta {

// The longest notice shown, in bytes; what lies beyond is left out.
inline constexpr size_t kNoticeMaxBytes = 64 * 1024;

// The notice file of a language: install folder, "read_", code, ".txt".
std::string Notice_File(const Program_Context& ctx, Language lang);

// The file's lines joined by line feeds; a line ends at CR, LF or CR LF, and the break after
// the last line is dropped. At most max_bytes bytes, cut at a character boundary; "" when
// the file cannot be read.
std::string Notice_Read(const std::string& path, size_t max_bytes = kNoticeMaxBytes);

}  // namespace quelta
