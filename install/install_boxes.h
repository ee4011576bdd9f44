// The message box that refuses an installation while a disc is in a drive.
#pragma once
#include <string>

#include "common/message_box.h"
#include "common/program_context.h"

namespace quelta {

Message_Box_Request Disc_Refusal_Box(const Program_Context& ctx, const std::string& title);

}  // namespace quelta
