// frmDown: the download window. It lists the packages still to be fetched, lets the user
// untick those not wanted and starts the download batch.
#pragma once
#include "common/site.h"
#include "discovery/list_frame.h"
#include "download/download_context.h"

namespace quelta {

class Frm_Down : public List_Frame {
  Q_OBJECT
 public:
  explicit Frm_Down(Download_Context& down);

  // Timer1's one tick: fills the list; shows the window, or with nothing to fetch unloads
  // it and runs the (empty) batch, which ends with the ready notice.
  void Timer1_Tick() override;
  // cmdStart: narrows the update list to the ticked rows, probes the server and starts the
  // batch; the window stays with a message when the server does not answer.
  void Start_Clicked() override;
  // Command1: switches the skin between "plus" and "def".
  void Skin_Clicked();
  // img_Exit: the window goes without acting.
  void Exit_Clicked() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Unload(bool dismissed) override;
  void Skin_Pictures_Set();
  void Probed(const Url_Fetch_Result& result);

  Download_Context& down_;
  bool starting_ = false;  // between Start and the probe's answer
};

}  // namespace quelta
