#include "download/download_state.h"

#include <QCoreApplication>

#include "common/agent_state.h"
#include "common/http_transfer.h"
#include "download/progress_view.h"

namespace quelta {
namespace {

// Shows nothing: the batch runs the same way before a window exists.
class No_View : public Progress_View {
 public:
  void Label_Set(const std::string&) override {}
  void Title_Set(const std::string&) override {}
  void Down_Pro_Set(const std::string&) override {}
  void Close_Caption_Set(const std::string&) override {}
  void Percent_Set(const std::string&) override {}
  void Down_Size_Set(const std::string&) override {}
  void Progress_Area_Reset(int64_t) override {}
  void Progress_Area_Fill(int64_t) override {}
  void Bar_Width_Set(int) override {}
  void Bar_Visible_Set(bool) override {}
  void Show() override {}
  void Close() override {}
  bool Is_Visible() const override { return false; }
  std::string Caption() const override { return {}; }
  void Message_Box(const std::string&, const std::string&) override {}
};

Progress_View*& View_Slot() {
  static Progress_View* view = nullptr;
  return view;
}

}  // namespace

Download_State& Download() {
  static Download_State state;
  return state;
}

Download_Hooks& Down_Hooks() {
  static Download_Hooks hooks;
  return hooks;
}

void Progress_View_Set(Progress_View* view) { View_Slot() = view; }

Progress_View& Down_View() {
  static No_View none;
  return View_Slot() ? *View_Slot() : none;
}

Http_Transfer& Down_Transfer() {
  static Http_Transfer* transfer = new Http_Transfer(QCoreApplication::instance());
  return *transfer;
}

Http_Transfer& Probe_Transfer() {
  static Http_Transfer* transfer = [] {
    auto* t = new Http_Transfer(QCoreApplication::instance());
    // The wait for the server counts probes; a server that takes connections and never
    // answers must not stretch each one to the transfer's long idle limit.
    t->Idle_Limit_Set(kProbeIdleLimitMs);
    return t;
  }();
  return *transfer;
}

void Download_Cancel() {
  Download().stopped = true;
  Agent().download_stop.Set();
  Down_Transfer().Cancel();
  Probe_Transfer().Cancel();
}

}  // namespace quelta
