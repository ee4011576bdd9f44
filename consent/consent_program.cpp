/*
 * Runs the consent dialog program. Start takes the instance lock, loads folders, language and
 * skin, and turns away unsupported systems with a message. It then creates the window and starts
 * its Timer1. The window's answer callback leads to Set_IniValue, which records the answer, starts
 * the agent, disposes of the window and ends the event loop with an exit code.
 */
#include "consent/consent_program.h"

#include <QApplication>
#include <cstdio>

#include "common/messages.h"
#include "common/os_info.h"
#include "common/settings.h"
#include "platform/process.h"

namespace quelta {

Consent_Program::Consent_Program() = default;

// If the window was already destroyed through deleteLater, the QPointer reads null and the delete
// does nothing.
Consent_Program::~Consent_Program() { delete window_.data(); }

bool Consent_Program::Start() {
  lock_ = std::make_unique<platform::Instance_Lock>("norrid");
  // A lock file that cannot be made is a failing step like any other: go on without it.
  if (!lock_->Try_Acquire() && lock_->Held_By_Other()) return false;
  program_.System_Folders_Get();
  Install_Folder_Load(program_);
  program_.language = Ui_Lang_Get();
  program_.Skin_Set("");  // the dialog's one look: title strip, "plus" close mark
  if (Os_Code_Get() == Os_Code::Not_Supported) {
    Message_Box({Msg_Text(program_, msg::desc89), Msg_Text(program_, msg::title), Box_Icon::Information,
                 Box_Buttons::Ok});
    return false;
  }
  QGuiApplication::setApplicationDisplayName(QString::fromStdString(Msg_Text(program_, msg::title)));
  // The callback captures this, so the window must not outlive the program; the destructor keeps
  // that true by deleting any window still alive.
  window_ = new Consent_Window(program_, [this](const std::string& value) { Set_IniValue(value); });
  window_->Timer1().start();
  return true;
}

void Consent_Program::Set_IniValue(const std::string& value) {
  int code = 0;
  const File_Result answer_written = Setting_Write(program_, setting::userinfo_info_ok, value);
  const File_Result serverput_written = Setting_Write(program_, setting::userinfo_serverput, "0");
  if (!answer_written || !serverput_written) {
    // When both writes fail, the reason printed is the answer's.
    const std::string& why = answer_written ? serverput_written.why : answer_written.why;
    std::fprintf(stderr, "norrid: cannot record the answer: %s\n", why.c_str());
    code = 1;
  }
  const std::string agent = program_.install_folder + "corvell";
  // The agent is started even after a failed write, so a recorded answer is still acted on.
  if (!platform::Process_Start_Detached(agent, {}, program_.install_folder)) {
    std::fprintf(stderr, "norrid: cannot start %s\n", agent.c_str());
    code = 1;
  }
  if (window_) {
    window_->hide();
    window_->deleteLater();
  }
  // This is reached on every path, so an answer always ends the program, with 1 if any step
  // failed.
  Program_End(code);
}

Box_Answer Consent_Program::Message_Box(const Message_Box_Request& box) {
  return Qt_Message_Boxes().Ask(box);
}

void Consent_Program::Program_End(int code) { QCoreApplication::exit(code); }

}  // namespace quelta
