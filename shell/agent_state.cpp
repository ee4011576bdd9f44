/*
 * Maps the [userinfo] opt text and the start command line to their enums and back; option digits
 * are compared trimmed but exactly, start words trimmed and without regard to case.
 */
#include "shell/agent_state.h"

#include "platform/text.h"

namespace quelta {

Update_Option Update_Option_Of(const std::string& text) {
  const std::string t = platform::Trim(text);
  if (t == "1") return Update_Option::Tell;
  if (t == "2") return Update_Option::Download;
  if (t == "3") return Update_Option::Download_Alt;
  return Update_Option::None;
}

Start_Argument Start_Argument_Of(const std::string& command_line) {
  const std::string word = platform::Trim(command_line);
  if (platform::Same_Text(word, "auto")) return Start_Argument::Auto;
  if (platform::Same_Text(word, "vexarun")) return Start_Argument::Logon;
  return Start_Argument::Other;
}

std::string Update_Option_Text(Update_Option option) {
  switch (option) {
    case Update_Option::Tell: return "1";
    case Update_Option::Download: return "2";
    case Update_Option::Download_Alt: return "3";
    case Update_Option::None: break;
  }
  // None gives "", which Update_Option_Of reads back as None.
  return "";
}

}  // namespace quelta
