/*
 * Builds the critical OK box that refuses an install: three message texts separated by blank
 * lines, under the caller's title.
 */
#include "install/install_boxes.h"

#include "common/messages.h"

namespace quelta {

Message_Box_Request Disc_Refusal_Box(const Program_Context& ctx, const std::string& title) {
  return {Msg_Text(ctx, msg::desc90) + "\r\n\r\n" + Msg_Text(ctx, msg::desc91) + "\r\n\r\n" +
              Msg_Text(ctx, msg::desc92),
          title, Box_Icon::Critical, Box_Buttons::Ok};
}

}  // namespace quelta
