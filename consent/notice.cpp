#include "consent/notice.h"

#include <fstream>

#include "common/settings.h"
#include "platform/text.h"

namespace quelta {

std::string Notice_File(const Program_Context& ctx, Language lang) {
  return ctx.install_folder + "read_" + Lang_Text(lang) + ".txt";
}

std::string Notice_Read(const std::string& path, size_t max_bytes) {
  // One read of the bound (and a byte more, to know whether the text goes on) keeps both the
  // memory and the time a huge file could cost small.
  std::ifstream in(path, std::ios::binary);
  std::string raw(max_bytes + 1, '\0');
  in.read(raw.data(), static_cast<std::streamsize>(raw.size()));
  raw.resize(static_cast<size_t>(in.gcount()));
  raw = platform::Cut_Utf8(raw, max_bytes);
  if (raw.rfind("\xEF\xBB\xBF", 0) == 0) raw.erase(0, 3);  // an editor's byte-order mark

  std::string text;
  text.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\r') {
      text += raw[i];
      continue;
    }
    // CR LF, and the CR alone of older editors, end a line as LF does.
    text += '\n';
    if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
  }
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace quelta
