// The update list view of the download window and the install selection window: a white
// box (Picture1) with a row per package (tick box Check1(i), bold title lbl_SubTitle(i),
// description lbl_label(i), frame Shape1(i)), a scroll bar that moves by whole rows
// (VScroll1), the hidden lists List1 (sections) and List2 (drive slots) and txtFos, which
// takes the focus off the scroll bar. Every control is a child of the window named as the
// control; element i of an array is named with its index, e.g. Check1(2).
#pragma once
#include <QObject>
#include <QPointer>
#include <string>
#include <vector>

#include "discovery/list_rows.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QScrollBar;
class QWidget;

namespace quelta {

class Skin_Window;

class Update_List_View : public QObject {
  Q_OBJECT
 public:
  // Picture1 and its designed controls (elements 0, hidden) are made inside window.
  Update_List_View(Skin_Window& window, List_Window kind);

  // Get_Update_ListLoad: the rows, the scroll bar's range, Picture1 shown.
  void Load();
  bool Has_Rows() const { return has_rows_; }
  // Index of the last row; 0 when there is none.
  int Last() const { return last_; }
  int Rows() const { return has_rows_ ? last_ + 1 : 0; }

  // Tick (untick) row i and write the window's selection key "1" ("0"), then a short pause.
  void Item_Select(int i);
  void Item_Calcel(int i);
  // Every row ticked (unticked) and written, without the pause.
  void Select_All();
  void Cancel_All();
  // List_Scroll: rows from v on are laid out from the top of the box; rows before v hide.
  void Scroll(int v);

  // img_Quelta(1), a copy of the designed logo, shown behind the rows.
  void Logo_Show();

  bool Ticked(int i) const;
  std::string Section(int i) const;  // List1 item i
  std::string Slot(int i) const;     // List2 item i

  QWidget* Area() const { return area_; }
  QScrollBar* Scroll_Bar() const { return scroll_; }
  // Where Picture1 sits in the window, and its size, in twips.
  static constexpr int kLeft = 615, kTop = 1905, kWidth = 8160, kHeight = 2505;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Row {
    QCheckBox* check = nullptr;
    QLabel* subtitle = nullptr;
    QLabel* label = nullptr;
    QFrame* shape = nullptr;
  };
  Row Row_Make(int i);
  // Places row i with its tick box at top (twips); returns the top of the next row.
  int Row_Place(int i, int check_top);
  void Row_Show(int i, bool shown);
  // Ticks or unticks row i and writes the window's selection key for it.
  void Row_Tick(int i, bool ticked);
  // The same, then a short pause with events running (a single click).
  void Item_Tick(int i, bool ticked);
  void Focus_Away();

  Skin_Window& window_;
  List_Window kind_;
  QWidget* area_ = nullptr;
  QScrollBar* scroll_ = nullptr;
  QListWidget* list1_ = nullptr;
  QListWidget* list2_ = nullptr;
  QLineEdit* fos_ = nullptr;
  std::vector<Row> rows_;
  bool has_rows_ = false;
  int last_ = 0;
};

}  // namespace quelta
