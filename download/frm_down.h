// frmDown: the download window. It lists the packages still to be fetched, lets the user
// untick those not wanted and starts the download batch.
#pragma once
#include <QTimer>
#include <memory>

#include "common/skin_window.h"
#include "discovery/update_list_view.h"
#include "download/download_context.h"

class QPushButton;

namespace quelta {

class Frm_Down : public Skin_Window {
  Q_OBJECT
 public:
  explicit Frm_Down(Download_Context& down);

  // Timer1's one tick: fills the list; shows the window, or with nothing to fetch unloads
  // it and runs the (empty) batch, which ends with the ready notice.
  void Timer1_Tick();
  // cmdStart: narrows the update list to the ticked rows and starts the batch.
  void Start_Clicked();
  // Command1: switches the skin between "plus" and "def".
  void Skin_Clicked();
  // img_Exit: the window goes without acting.
  void Exit_Clicked();

  Update_List_View& List() { return *list_; }
  // True once the window is on its way out (Start, the empty list, a close).
  bool Unloading() const { return unloading_; }
  QTimer& Timer1() { return timer1_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Hides the window and lets it go; dismissed says whether it went without acting.
  void Unload(bool dismissed);
  void Skin_Pictures_Set();

  Download_Context& down_;
  std::unique_ptr<Update_List_View> list_;
  QPushButton* start_ = nullptr;
  QTimer timer1_;
  bool unloading_ = false;
};

}  // namespace quelta
