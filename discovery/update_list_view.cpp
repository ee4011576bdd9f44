/*
 * Shows the update list in a window as a box of tick-box rows that scrolls one row at a time. The
 * constructor makes the white box, a hidden designed logo, the scroll bar, two hidden list
 * widgets, an off-screen line edit and a hidden row 0. Load fills List1 and List2 from
 * List_Items_Get, makes rows on demand, sets their texts and stacks them in twips, while Scroll
 * stacks them again from the row that the scroll value names. Ticking a row through its box, its
 * title, Select_All or Cancel_All writes the window's selection key for List1's section at that
 * index. rows_ can hold more rows than Rows(): rows left over from a longer earlier load stay
 * hidden.
 */
#include "discovery/update_list_view.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

#include "common/settings.h"
#include "common/skin_pictures.h"
#include "common/skin_window.h"

namespace quelta {
namespace {

// Designed places inside Picture1, in twips.
constexpr int kCheckLeft = 15, kCheckTop = 120, kCheckWidth = 240, kCheckHeight = 375;
constexpr int kTextLeft = 285, kTextWidth = 7530;
constexpr int kSubTitleOffset = 90;  // below the tick box's top
// The description starts 45 twips below the tick box's bottom, which is 420 twips below its top.
constexpr int kLabelOffset = kCheckHeight + 45;
constexpr int kShapeOffset = -10;
constexpr int kShapeWidth = 7845, kShapeHeight = 405;
constexpr int kRowGap = 360;  // below the description of the row above
constexpr int kScrollLeft = 7860, kScrollWidth = 255, kScrollHeight = 2460;
constexpr int kLogoLeft = 3360, kLogoTop = 540;

// For example, Indexed("Check1", 2) gives "Check1(2)".
QString Indexed(const char* name, int i) { return QString("%1(%2)").arg(name).arg(i); }

// Pixels are turned back into twips, so that all of the layout arithmetic stays in twips.
int Height_Twips(const QWidget* w) { return w->height() * kTwipsPerPixel; }

}  // namespace

Update_List_View::Update_List_View(Skin_Window& window, List_Window kind) : window_(window), kind_(kind) {
  area_ = new QWidget(&window);
  area_->setObjectName("Picture1");
  area_->setGeometry(Twips_Rect(kLeft, kTop, kWidth, kHeight));
  area_->setAutoFillBackground(true);
  QPalette white = area_->palette();
  white.setColor(QPalette::Window, Qt::white);
  area_->setPalette(white);
  area_->installEventFilter(this);  // the wheel scrolls by rows anywhere in the box
  // The box stays hidden until Load shows it.
  area_->hide();

  auto* logo = new QLabel(area_);
  logo->setObjectName(Indexed("img_Quelta", 0));
  logo->setPixmap(Skin_Picture(window_.Ctx(), skin::kLogo));
  // Its logical size: a 2x logo has twice the pixels.
  logo->setGeometry(
      QRect(QPoint(Px(kLogoLeft), Px(kLogoTop)), logo->pixmap().deviceIndependentSize().toSize()));
  // The designed logo itself is never shown; Logo_Show shows a copy of it.
  logo->hide();

  scroll_ = new QScrollBar(Qt::Vertical, area_);
  scroll_->setObjectName("VScroll1");
  scroll_->setGeometry(Twips_Rect(kScrollLeft, 0, kScrollWidth, kScrollHeight));
  // Load sets the maximum to the index of the last row, so each value names the first row shown.
  scroll_->setRange(0, 0);
  scroll_->setPageStep(2);  // large change 2
  // Each change lays the rows out again, then moves the focus to the off-screen line edit so that
  // the bar does not keep it.
  connect(scroll_, &QScrollBar::valueChanged, this, [this](int v) {
    Scroll(v);
    Focus_Away();
  });
  scroll_->installEventFilter(this);

  list1_ = new QListWidget(&window);
  list1_->setObjectName("List1");
  list1_->hide();
  list2_ = new QListWidget(&window);
  list2_->setObjectName("List2");
  list2_->hide();
  fos_ = new QLineEdit(&window);
  fos_->setObjectName("txtFos");
  fos_->setGeometry(-200, -200, 20, 20);  // outside the visible area

  // Row 0 exists before any load, so Load can reuse it and Logo_Show can find the designed
  // controls.
  rows_.push_back(Row_Make(0));
  Row_Show(0, false);
}

Update_List_View::Row Update_List_View::Row_Make(int i) {
  Row row;
  row.shape = new QFrame(area_);
  row.shape->setObjectName(Indexed("Shape1", i));
  row.shape->setFrameShape(QFrame::Box);
  row.shape->setStyleSheet("QFrame { border: 1px solid #E0E0E0; background: transparent; }");
  row.shape->resize(Px(kShapeWidth), Px(kShapeHeight));
  // The frame lets mouse events pass through, so clicks on its area reach the box rather than the
  // frame.
  row.shape->setAttribute(Qt::WA_TransparentForMouseEvents);

  row.check = new QCheckBox(area_);
  row.check->setObjectName(Indexed("Check1", i));
  row.check->setChecked(true);  // every row starts ticked
  row.check->resize(Px(kCheckWidth), Px(kCheckHeight));
  row.check->setStyleSheet(
      QString("QCheckBox { background: white; } QCheckBox:focus { border: 1px dotted #1b3d4f; }"
              "QCheckBox::indicator { width: 13px; height: 13px; }"
              "QCheckBox::indicator:checked { image: url(%1); } QCheckBox::indicator:unchecked { image: "
              "url(%2); }")
          .arg(QString::fromStdString(Skin_Picture_Path(window_.Ctx(), skin::kCheckOn)),
               QString::fromStdString(Skin_Picture_Path(window_.Ctx(), skin::kCheckOff))));
  row.check->setCursor(window_.Hand_Cursor());
  row.check->installEventFilter(this);  // a row the keyboard reaches is scrolled into the box
  // clicked comes only from the user's click, not from setChecked, so the setChecked in Row_Tick
  // does not come back into this handler.
  connect(row.check, &QCheckBox::clicked, this, [this, i](bool ticked) {
    if (ticked)
      Item_Select(i);
    else
      Item_Calcel(i);
  });

  auto text_label = [this](const QString& name, bool bold) {
    auto* label = new QLabel(area_);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);  // catalogue texts are shown, never interpreted
    label->setWordWrap(true);
    label->setAttribute(Qt::WA_TranslucentBackground);
    QFont f = label->font();
    f.setPointSize(bold ? 8 : 9);
    f.setBold(bold);
    label->setFont(f);
    // With a fixed width, heightForWidth gives the full wrapped height that Load fixes and
    // Row_Place adds up.
    label->setFixedWidth(Px(kTextWidth));
    return label;
  };
  row.subtitle = text_label(Indexed("lbl_SubTitle", i), true);
  row.subtitle->setCursor(window_.Hand_Cursor());
  row.subtitle->installEventFilter(this);
  row.label = text_label(Indexed("lbl_label", i), false);
  window_.Apply_Language_Font({row.subtitle, row.label, row.check});
  // The frame was made first but is moved behind the row's other widgets.
  row.shape->lower();
  return row;
}

int Update_List_View::Row_Place(int i, int check_top) {
  Row& r = rows_[i];
  r.check->move(Px(kCheckLeft), Px(check_top));
  r.shape->move(0, Px(check_top + kShapeOffset));
  r.subtitle->move(Px(kTextLeft), Px(check_top + kSubTitleOffset));
  r.label->move(Px(kTextLeft), Px(check_top + kLabelOffset));
  // The title's height is not counted, because the title starts 90 twips and the description 420
  // twips below the box's top. For example, a row at 120 with a 300-twip description gives a next
  // top of 120+420+300+360=1200.
  return check_top + kLabelOffset + Height_Twips(r.label) + kRowGap;
}

void Update_List_View::Row_Show(int i, bool shown) {
  Row& r = rows_[i];
  for (QWidget* w : {static_cast<QWidget*>(r.check), static_cast<QWidget*>(r.subtitle),
                     static_cast<QWidget*>(r.label), static_cast<QWidget*>(r.shape)})
    w->setVisible(shown);
}

void Update_List_View::Load() {
  // Only the lists and the flags are reset; the rows made earlier are kept for reuse.
  has_rows_ = false;
  list1_->clear();
  list2_->clear();
  const std::vector<List_Item> items = List_Items_Get(window_.Ctx(), kind_);
  for (const auto& item : items) {
    list1_->addItem(QString::fromStdString(item.section));
    list2_->addItem(QString::fromStdString(item.slot));
  }
  if (items.empty()) {
    last_ = 0;
  } else {
    has_rows_ = true;
    last_ = static_cast<int>(items.size()) - 1;
    int top = kCheckTop;
    for (int i = 0; i <= last_; ++i) {
      // Rows are made only when this list is longer than any list loaded before.
      if (i >= static_cast<int>(rows_.size())) rows_.push_back(Row_Make(i));
      const Row_Texts texts = List_Row_Texts(window_.Ctx(), items[i].section, i, kind_);
      rows_[i].subtitle->setText(QString::fromStdString(texts.subtitle));
      // Fixing the height makes the wrapped title take its full height rather than the label's
      // default size.
      rows_[i].subtitle->setFixedHeight(rows_[i].subtitle->heightForWidth(Px(kTextWidth)));
      rows_[i].label->setText(QString::fromStdString(texts.label));
      // The tick box is what the keyboard and a screen reader reach: it carries the row's text.
      rows_[i].check->setAccessibleName(QString::fromStdString(texts.subtitle));
      rows_[i].check->setAccessibleDescription(QString::fromStdString(texts.label));
      rows_[i].label->setFixedHeight(rows_[i].label->heightForWidth(Px(kTextWidth)));
      top = Row_Place(i, top);
      Row_Show(i, true);
    }
  }
  // Rows left from a longer earlier load are hidden, and with no items row 0 is hidden too.
  for (int i = has_rows_ ? last_ + 1 : 0; i < static_cast<int>(rows_.size()); ++i) Row_Show(i, false);
  // With five rows the range is 0 to 4, so one step of the bar is one row.
  scroll_->setRange(0, has_rows_ ? last_ : 0);
  // Everything fits: nothing to scroll.
  const Row& end = rows_[has_rows_ ? last_ : 0];
  // The bottom of the last description, in twips, is measured against the box's 2505-twip height.
  const int bottom = end.label->y() * kTwipsPerPixel + Height_Twips(end.label);
  scroll_->setEnabled(has_rows_ && bottom > kHeight);
  area_->show();
}

void Update_List_View::Scroll(int v) {
  if (!has_rows_) return;
  // Out-of-range values are pulled into 0 to last_.
  v = std::clamp(v, 0, last_);
  for (int i = 0; i <= last_; ++i) {
    Row_Show(i, false);
    // Every row is first hidden and parked above the box, so the rows before v stay out of sight.
    Row_Place(i, -100);
  }
  int top = kCheckTop;
  // Rows from v onward are stacked from the top; those below the box's bottom are cut off by the
  // box.
  for (int i = v; i <= last_; ++i) {
    top = Row_Place(i, top);
    Row_Show(i, true);
  }
}

bool Update_List_View::Ticked(int i) const {
  // An index outside rows_ counts as unticked.
  return i >= 0 && i < static_cast<int>(rows_.size()) && rows_[i].check->isChecked();
}

std::string Update_List_View::Section(int i) const {
  QListWidgetItem* item = list1_->item(i);
  // List1 and List2 are filled in step, so index i names the same entry in both; past the end, ""
  // is returned.
  return item ? item->text().toStdString() : std::string();
}

std::string Update_List_View::Slot(int i) const {
  QListWidgetItem* item = list2_->item(i);
  return item ? item->text().toStdString() : std::string();
}

void Update_List_View::Row_Tick(int i, bool ticked) {
  rows_[i].check->setChecked(ticked);
  const std::string section = Section(i);
  // A row with no List1 item has no section, so nothing is written for it.
  if (!section.empty()) (void)Catalog_Flag_Write(window_.Ctx(), section, Selection_Key(kind_), ticked);
}

void Update_List_View::Item_Tick(int i, bool ticked) {
  // The bound is the size of rows_, not Rows(). A hidden leftover row can therefore be ticked, but
  // with no List1 item nothing is written for it.
  if (i < 0 || i >= static_cast<int>(rows_.size())) return;
  Row_Tick(i, ticked);
}

void Update_List_View::Item_Select(int i) { Item_Tick(i, true); }
void Update_List_View::Item_Calcel(int i) { Item_Tick(i, false); }

void Update_List_View::Select_All() {
  // Only the loaded rows are ticked and written.
  for (int i = 0; i < Rows(); ++i) Row_Tick(i, true);
}

void Update_List_View::Cancel_All() {
  for (int i = 0; i < Rows(); ++i) Row_Tick(i, false);
}

// The line edit sits outside the visible area, so no visible control shows the focus.
void Update_List_View::Focus_Away() { fos_->setFocus(); }

void Update_List_View::Logo_Show() {
  auto* designed = area_->findChild<QLabel*>(Indexed("img_Quelta", 0));
  auto* logo = area_->findChild<QLabel*>(Indexed("img_Quelta", 1));
  // The copy is made once and found by its name on later calls; it takes the pixmap and place of
  // img_Quelta(0).
  if (!logo) {
    logo = new QLabel(area_);
    logo->setObjectName(Indexed("img_Quelta", 1));
    logo->setPixmap(designed->pixmap());
    logo->setGeometry(designed->geometry());
    // Clicks pass through the logo to whatever lies behind it in the box.
    logo->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  logo->lower();  // behind the rows, a mark on the white box
  logo->show();
}

bool Update_List_View::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) {
    for (int i = 0; i < Rows(); ++i) {
      if (watched != rows_[i].check) continue;
      // Below the box: scroll row by row until the whole row shows. A scroll hands the focus
      // away, as the scroll bar's does; the row takes it back.
      bool scrolled = false;
      // The bar moves one row at a time, never past row i or its maximum, and only while the row's
      // description reaches below the box. Each step runs Scroll and then Focus_Away through
      // valueChanged.
      while (scroll_->value() < std::min(i, scroll_->maximum()) &&
             rows_[i].label->geometry().bottom() > area_->height()) {
        scroll_->setValue(scroll_->value() + 1);
        scrolled = true;
      }
      if (scrolled) rows_[i].check->setFocus(Qt::TabFocusReason);
    }
  }
  // The focus is handed away, but the event is not swallowed, so the bar still handles it.
  if (watched == scroll_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::KeyRelease)) {
    Focus_Away();
    return false;
  }
  if (watched == area_ && event->type() == QEvent::Wheel) {
    // One wheel notch is 120 units, and turning the wheel away from the user moves to earlier
    // rows. For example, 240 gives 2 steps and the value drops by 2; deltas under 120 give 0 and
    // do nothing.
    const int steps = static_cast<QWheelEvent*>(event)->angleDelta().y() / 120;
    if (steps != 0 && scroll_->isEnabled()) scroll_->setValue(scroll_->value() - steps);
    // Wheel events on the box are always swallowed, even when there is nothing to scroll.
    return true;
  }
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    for (int i = 0; i < Rows(); ++i) {
      if (watched != rows_[i].subtitle) continue;
      // A click on the title line toggles the row.
      if (Ticked(i))
        Item_Calcel(i);
      else
        Item_Select(i);
      // The release on the title is swallowed once the row has been toggled; other buttons and
      // other widgets fall through to the default handling.
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace quelta
