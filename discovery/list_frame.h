// The frame the two list windows share (frmDown, frmUpdate_Detail): background and title,
// an explanation line, the update list view, Select All, Cancel All and the start button
// with their keyboard targets, the close mark, and the one-shot Timer1 that fills the list.
#pragma once
#include <QTimer>
#include <memory>
#include <string>

#include "common/skin_window.h"
#include "discovery/update_list_view.h"
#include "common/program_context.h"

class QPushButton;

namespace quelta {

class List_Frame : public Skin_Window {
  Q_OBJECT
 public:
  struct Design {
    const char* name;  // frmDown, frmUpdate_Detail
    List_Window kind;
    const char* explanation;     // Label2 (frmDown) or Label1 (frmUpdate_Detail)
    int explanation_top;         // twips
    const char* start_key_name;  // cmdStart or cmdinstall
    const char* start_caption;
    bool small_button_text;  // captions in size 9, 105 twips down
  };
  List_Frame(Program_Context& ctx, const Design& design);

  Update_List_View& List() { return *list_; }
  QTimer& Timer1() { return timer1_; }
  // True once the window is on its way out (its action, the empty list, a close).
  bool Unloading() const { return unloading_; }

  // The rows' sections and slots of the ticked rows, each written selected again, joined
  // by ","; empty when no row is ticked.
  struct Chosen {
    std::string sections, positions;
  };
  Chosen Ticked_Rows();

 protected:
  // Timer1: fill the list, show the window (or not); the start button's action.
  virtual void Timer1_Tick() = 0;
  virtual void Start_Clicked() = 0;
  // The window goes without acting.
  virtual void Exit_Clicked() = 0;
  // The first steps of Timer1's tick: the window leaves the topmost band, the list is
  // filled and the logo shown.
  void List_Fill();
  // Shows the filled window with the keyboard on the start button.
  void Show_Filled();
  // Hides the window; dismissed says whether it went without acting.
  virtual void Unload(bool dismissed) = 0;
  void Unloading_Set() { unloading_ = true; }
  QPushButton* Start_Key() const { return start_; }

  void closeEvent(QCloseEvent* event) override;

 private:
  std::unique_ptr<Update_List_View> list_;
  QPushButton* start_ = nullptr;
  QTimer timer1_;
  bool unloading_ = false;
};

}  // namespace quelta
