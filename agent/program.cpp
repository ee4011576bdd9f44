#include "agent/program.h"

#include <QMessageBox>

#include "agent/main_window.h"
#include "agent/popup.h"
#include "common/messages.h"
#include "download/download_state.h"
#include "platform/termination.h"

namespace quelta {

std::string Command_Line_Of(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

Agent_Program::Agent_Program() {
  end_program = [this] {
    // Nothing may run after the end: a wait that returned would carry on with its work.
    keep_.title_listener.reset();
    keep_.lock.reset();
    platform::Process_Exit_Now(0);
  };
  unsupported_message = [] {
    QMessageBox box(QMessageBox::Information, QString::fromStdString(Msg_Text("title")),
                    QString::fromStdString(Msg_Text("desc89")), QMessageBox::Ok);
    box.exec();
  };
}

Agent_Program::~Agent_Program() = default;

bool Agent_Program::Start(const std::string& command_line) {
  how_ = Start_Up(command_line, keep_);
  if (how_ == Start_End::Another_Copy) return false;
  if (how_ == Start_End::Unsupported) {
    unsupported_message();
    return false;
  }
  window_ = std::make_unique<Main_Window>();
  Wire();
  window_->Start();
  return true;
}

void Agent_Program::Wire() {
  Agent_Tray& tray = window_->Tray();
  tray.hooks.end_program = [this] { end_program(); };
  tray.hooks.cancel_transfers = [] { Download_Cancel(); };
  if (keep_.title_listener)
    QObject::connect(keep_.title_listener.get(), &platform::Close_Listener::close_requested, window_.get(),
                     [this] { window_->Tray().Close_From_Outside(); });
  auto* watch = new platform::Termination_Watch(window_.get());
  QObject::connect(watch, &platform::Termination_Watch::requested, window_.get(),
                   [this] { window_->Tray().Close_From_Outside(); });
  Msg_Show::Hooks_Of().tip_changed = [this] { window_->Tray().Refresh_Tip(); };

  Download_Hooks& down = Down_Hooks();
  down.tray_tip = [](const std::string& text) { Tray_Tip(text); };
  down.tray_tip_msg = [](const std::string& key, const std::string& detail) { Tray_Tip_Msg(key, detail); };
  down.tray_remove = [] { Tray_Remove(); };
  down.agent_end = [this] { end_program(); };
  down.popup_show = [](const std::string& kind) { Popup_Show(kind); };
  down.option_get = [] { return Option_Get(); };
}

}  // namespace quelta
