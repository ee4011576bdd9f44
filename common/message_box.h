// Message boxes: every window asks through one seam, so the program shows a real box and a
// test answers it. Nothing in the program answers its own boxes.
#pragma once
#include <string>

namespace quelta {

enum class Box_Icon { Information, Critical, Question };
enum class Box_Buttons { Ok, Yes_No };
enum class Box_Answer { Ok, Yes, No };

struct Message_Box_Request {
  std::string text;
  std::string title;
  Box_Icon icon = Box_Icon::Information;
  Box_Buttons buttons = Box_Buttons::Ok;
};

// The question before a drive's installation: which drive of how many, and its model.
struct Drive_Question {
  int index = 0;  // 1-based place in the run
  int run_count = 0;
  std::string model;
};

class Message_Boxes {
 public:
  virtual ~Message_Boxes() = default;
  // Shows the box modally and returns the user's answer.
  virtual Box_Answer Ask(const Message_Box_Request& box) = 0;
};

// The program's boxes: QMessageBox, modal, on top.
class Qt_Message_Boxes : public Message_Boxes {
 public:
  Box_Answer Ask(const Message_Box_Request& box) override;
};

}  // namespace quelta
