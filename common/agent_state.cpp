/*
 * Converts an Update_Option to and from its text code "1", "2" or "3". Any other text, after
 * trimming, reads as None, and None writes as an empty string.
 */
#include "common/agent_state.h"

#include "platform/text.h"

namespace quelta {

Update_Option Update_Option_Of(const std::string& text) {
  const std::string t = platform::Trim(text);
  if (t == "1") return Update_Option::Tell;
  if (t == "2") return Update_Option::Download;
  if (t == "3") return Update_Option::Download_Alt;
  return Update_Option::None;
}

std::string Update_Option_Text(Update_Option option) {
  switch (option) {
    case Update_Option::Tell: return "1";
    case Update_Option::Download: return "2";
    case Update_Option::Download_Alt: return "3";
    case Update_Option::None: break;
  }
  return "";
}

}  // namespace quelta
