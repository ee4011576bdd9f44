/*
 * Builds the skinned window shared by the two update lists and drives its loading. The constructor
 * lays out the background, the labels, the list view and three key buttons, each with a picture
 * button that forwards its click, and then starts the 100 ms one-shot Timer1. The subclass's
 * Timer1_Tick is the place for List_Fill and Show_Filled. Ticked_Rows gathers the chosen rows for
 * the subclass's start action, and a close from the system menu goes through Exit_Clicked.
 */
#include "discovery/list_frame.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>

#include "common/messages.h"
#include "common/skin_pictures.h"

namespace quelta {
namespace {

// Window size in twips, the unit of kButtonTop and of every Twips_Rect below.
constexpr int kWidth = 9405, kHeight = 5745;  // twips
constexpr int kButtonTop = 4860;

}  // namespace

List_Frame::List_Frame(Program_Context& ctx, const Design& design) : Skin_Window(ctx, design.name) {
  Skin_Background(skin::kDownBack, kWidth, kHeight);
  QLabel* plus = Add_Overlay("img_Plus", skin::kConPlus, {skin::kPlusLeft, skin::kPlusTop});
  Add_Drag_Area(plus);
  QLabel* title_label = Add_Title("lbl_Title", QRect(60, 8, 500, 20));
  QLabel* explanation = Add_Label(design.explanation, Twips_Rect(2400, design.explanation_top, 6345, 660), 9,
                                  true, ink::kPurple);
  explanation->setWordWrap(true);
  Add_Drag_Area(explanation);

  list_ = std::make_unique<Update_List_View>(*this, design.kind);

  // The key buttons sit at negative coordinates, outside the visible area. They hold the clicked
  // handlers and the keyboard focus, and the picture buttons below call click() on them, so mouse
  // and keyboard reach the same handler.
  QPushButton* all_select = Add_Key_Button("cmdAllSelect", "Select All", QRect(-400, -300, 80, 24));
  QPushButton* all_cancel = Add_Key_Button("cmdAllCancel", "Cancel All", QRect(-310, -300, 80, 24));
  start_ = Add_Key_Button(design.start_key_name, design.start_caption, QRect(-220, -300, 80, 24));
  connect(all_select, &QPushButton::clicked, this, [this] { list_->Select_All(); });
  connect(all_cancel, &QPushButton::clicked, this, [this] { list_->Cancel_All(); });
  connect(start_, &QPushButton::clicked, this, [this] { Start_Clicked(); });

  Button all_s = Add_Button("img_AllSelect", "lbl_AllS", Twips_Rect(795, kButtonTop, 2010, 405),
                            skin::kWideFace, skin::kWideHover, [all_select] { all_select->click(); });
  Button all_c = Add_Button("img_AllCancel", "lbl_AllC", Twips_Rect(3045, kButtonTop, 2010, 405),
                            skin::kWideFace, skin::kWideHover, [all_cancel] { all_cancel->click(); });
  Button start = Add_Button("img_Start", "lbl_Start", Twips_Rect(6825, kButtonTop, 1845, 405),
                            skin::kStartFace, skin::kStartHover, [this] { start_->click(); });
  for (const Button& b : {all_s, all_c, start}) Button_Label_Place(b, design.small_button_text);
  Key_Picture(all_select, all_s.image);
  Key_Picture(all_cancel, all_c.image);
  Key_Picture(start_, start.image);
  Add_Exit(Twips_Rect(8940, 180, 255, 240), [this] { Exit_Clicked(); });
  Apply_Language_Font({title_label, explanation, all_s.label, all_c.label, start.label});

  Centre_On_Screen();
  // Topmost only while loading: List_Fill takes the window out of the topmost band again.
  Set_Topmost(true);  // while it loads
  timer1_.setObjectName("Timer1");
  timer1_.setParent(this);
  timer1_.setSingleShot(true);
  timer1_.setInterval(100);
  connect(&timer1_, &QTimer::timeout, this, [this] { Timer1_Tick(); });
  // The fill runs from the event loop 100 ms later, so the constructor returns before the list
  // loads.
  timer1_.start();
}

void List_Frame::List_Fill() {
  timer1_.stop();
  Set_Topmost(false);
  list_->Load();
  list_->Logo_Show();
}

void List_Frame::Show_Filled() {
  show();
  Tab_Order_Visual();  // the rows came after the first show
  if (start_->isEnabled()) start_->setFocus();
  Snapshot();
}

List_Frame::Chosen List_Frame::Ticked_Rows() {
  Chosen chosen;
  for (int i = 0; i < list_->Rows(); ++i) {
    if (!list_->Ticked(i)) continue;
    // The separator goes only before the second and later entries. For example, ticked rows with
    // sections A and C give "A,C", and the slots are joined the same way.
    list_->Item_Select(i);
    if (!chosen.sections.empty()) {
      chosen.sections += ",";
      chosen.positions += ",";
    }
    chosen.sections += list_->Section(i);
    chosen.positions += list_->Slot(i);
  }
  return chosen;
}

void List_Frame::closeEvent(QCloseEvent* event) {
  // Closed from the system menu: the same as the close mark.
  event->ignore();
  if (!unloading_) Exit_Clicked();
}

}  // namespace quelta
