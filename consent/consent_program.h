// The consent dialog as a program: start-up, then frmMain until the user answers; the answer
// is recorded, the agent started and the program ends.
#pragma once
#include <QPointer>
#include <memory>
#include <string>

#include "common/message_box.h"
#include "common/program_context.h"
#include "consent/consent_window.h"
#include "platform/instance.h"

namespace quelta {

class Consent_Program {
 public:
  Consent_Program();
  virtual ~Consent_Program();

  // Start-up; true when the window is loading and the program goes on running. False when
  // another copy runs, or when the system is not supported and the user has been told so.
  bool Start();
  // frmMain until the answer unloads it, else nullptr.
  Consent_Window* Window() const { return window_.data(); }
  Program_Context& Program() { return program_; }

  // Records the answer ([userinfo] info_ok = value, serverput = "0"), starts the install
  // folder's corvell and ends the program. What failed is said on standard error and in a
  // non-zero exit code; a recorded answer stays.
  void Set_IniValue(const std::string& value);

  // Every message box: shown modally, answered by the user.
  virtual Box_Answer Message_Box(const Message_Box_Request& box);
  // Ends the program with the exit code.
  virtual void Program_End(int code);

 private:
  Program_Context program_;
  std::unique_ptr<platform::Instance_Lock> lock_;
  QPointer<Consent_Window> window_;
};

}  // namespace quelta
