/*
 * Builds a small window that stands in for the tray menu. It has one grid entry for "what a click
 * on the icon opens" and one for each item in kMenuWindowItems. Every entry has a skinned picture
 * button and an off-window key button, and both run the same action. Refresh puts the entries that
 * are shown now into a two-by-three grid, in order and with no gaps, and hides the rest. It runs
 * again each time one of the tray's QActions changes, so the window follows the menu's visibility
 * and texts.
 */
#include "agent/frm_menu.h"

#include <QAction>

#include "common/messages.h"
#include "common/skin_pictures.h"

namespace quelta {
namespace {

// Twips, turned into pixels by Twips_Rect and Px; the rows and columns give room for at most six
// entries.
constexpr int kWidth = 7500, kHeight = 2115;  // twips, as frmInfo
constexpr int kColumns = 2;
constexpr int kRows = 3;
// Right of the disc the background shows at its left, as frmInfo's own lines.
constexpr int kLeft = 1800, kTop = 585, kStepX = 2760, kStepY = 435;  // twips
constexpr int kButtonW = 2610, kButtonH = 375;

}  // namespace

Frm_Menu::Frm_Menu(Agent_Context& context, Agent_Tray& tray)
    : Skin_Window(context.program, "frmMenu"), context_(context), tray_(tray) {
  setAttribute(Qt::WA_DeleteOnClose);
  Skin_Background(skin::kInfoBack, kWidth, kHeight);
  Add_Overlay("img_Plus", skin::kInfoPlus, {skin::kPlusLeft, skin::kPlusTop});
  QLabel* title = Add_Title("lbl_Title", QRect(60, 8, 400, 20));
  setWindowTitle(QString::fromStdString(Msg_Text(Ctx(), msg::title)));
  title->setText(windowTitle());

  // What a click on the icon opens: the download, the install prompt or the progress.
  Add_Entry("cmd_Pending", [this] { tray_.Left_Click(); });
  for (const char* name : kMenuWindowItems) {
    QAction* item = tray_.Item(name);
    Add_Entry(name, [item] { item->trigger(); });
    // A menu item that turns visible, hidden or renamed re-lays the whole grid, not only its own
    // entry.
    connect(item, &QAction::changed, this, &Frm_Menu::Refresh);
  }
  support_ = Add_Label("lbl_Support", Twips_Rect(kLeft, 1860, kWidth - kLeft - 150, 225));
  support_->setAlignment(Qt::AlignCenter);
  Add_Exit(Twips_Rect(7050, 180, 255, 240), [this] { close(); });
  std::vector<QWidget*> texts = {title, support_};
  // Fonts are set once all entries exist, so each entry's label gets the language font.
  for (const Entry& e : entries_) texts.push_back(e.button.label);
  Apply_Language_Font(texts);
  Refresh();
  Centre_On_Screen();
}

void Frm_Menu::Add_Entry(const std::string& name, std::function<void()> action) {
  Entry e;
  e.name = name;
  const QRect start = Twips_Rect(kLeft, kTop, kButtonW, kButtonH);
  e.button = Add_Button("img_" + name, "lbl_" + name, start, skin::kWideFace, skin::kWideHover, action);
  // The face label is looked up by its object name and may be missing; Place skips it when null.
  e.face = findChild<QLabel*>(QString::fromStdString("img_" + name + "_face"));
  // Off the window: the keyboard's target, shown on the picture.
  e.key = Add_Key_Button(name, "", QRect(start.x(), Px(kHeight) + 40, start.width(), start.height()));
  // action was copied into Add_Button above, so moving it here leaves the picture button's copy
  // intact.
  connect(e.key, &QPushButton::clicked, this, std::move(action));
  Key_Picture(e.key, e.button.image);
  entries_.push_back(e);
}

void Frm_Menu::Place(Entry& e, int slot, const std::string& caption) {
  const bool shown = slot >= 0;
  // Slots fill left to right, then down: slot 3 is column 1, row 1, so x = 1800 + 2760 = 4560 and
  // y = 585 + 435 = 1020 twips.
  const QRect at =
      Twips_Rect(kLeft + (slot % kColumns) * kStepX, kTop + (slot / kColumns) * kStepY, kButtonW, kButtonH);
  for (QWidget* w : std::initializer_list<QWidget*>{e.face, e.button.image, e.button.label}) {
    if (!w) continue;
    w->setVisible(shown);
    if (shown) w->setGeometry(at);
  }
  // A hidden entry's key button is disabled so the keyboard cannot run an action the grid does not
  // show.
  e.key->setEnabled(shown);
  // A hidden entry keeps its last caption; only shown entries get new text.
  if (!shown) return;
  e.button.label->setText(QString::fromStdString(caption));
  e.key->setText(QString::fromStdString(caption));
  e.key->setAccessibleName(QString::fromStdString(caption));
}

void Frm_Menu::Refresh() {
  // Menu visibility is brought up to date first, because the isVisible checks below read it.
  tray_.Menu_Visibility_Set();
  const Agent_State& a = context_.state;
  std::string pending;
  // A running download wins over a pending action; with neither, pending stays empty and the entry
  // is hidden.
  if (a.download_phase == Download_Phase::Downloading)
    pending = Msg_Text(Ctx(), msg::desc40);
  else if (a.pending_tray_action == Tray_Action::Down)
    pending = Msg_Text(Ctx(), msg::butt4);
  else if (a.pending_tray_action == Tray_Action::Inst)
    pending = Msg_Text(Ctx(), msg::butt3);
  int slot = 0;
  for (Entry& e : entries_) {
    if (e.name == "cmd_Pending") {
      // The pending entry is added first, so when shown it always takes slot 0.
      Place(e, pending.empty() || slot >= kRows * kColumns ? -1 : slot++, pending);
      continue;
    }
    QAction* item = tray_.Item(e.name);
    // slot only advances for an entry that is placed, so hidden items leave no hole; a seventh
    // visible item finds no slot and is hidden.
    Place(e, item->isVisible() && slot < kRows * kColumns ? slot++ : -1, item->text().toStdString());
  }
  // Only Tel1's visibility is checked; when it is visible, Tel2's text is joined to it with two
  // spaces.
  const bool support = tray_.Item("mnu_Tel1")->isVisible();
  support_->setText(support ? tray_.Item("mnu_Tel1")->text() + "  " + tray_.Item("mnu_Tel2")->text()
                            : QString());
}

}  // namespace quelta
