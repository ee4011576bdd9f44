/*
 * Builds the msgShow popup and runs its life. It starts with its top edge at the bottom of the
 * screen area and rises one pixel every 10 ms until it sits a margin above the lower right corner,
 * where a snapshot is taken. Show_Kind fills in the message for a download start or a download
 * end. The close mark leads to Popup_Dismissed, and a click, Return or Space on the message leads
 * to Popup_Taken. Those two functions are shared with desktop notifications: each sets the pending
 * tray action and refreshes the shell.
 */
#include "agent/popup.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include "common/activity_log.h"
#include "discovery/update_list.h"
#include "common/messages.h"
#include "common/settings.h"
#include "common/skin_pictures.h"

namespace quelta {
namespace {

// Integer division: 120 twips become whole pixels.
constexpr int kMargin = 120 / kTwipsPerPixel;  // 120 twips from the edges

}  // namespace

Msg_Show::Msg_Show(Agent_Context& context) : Skin_Window(context.program, "msgShow"), context_(context) {
  setAttribute(Qt::WA_DeleteOnClose);
  Accessible_Role_Set(QAccessible::Notification);  // told as it slides up, as a desktop notification
  Skin_Background(skin::kTrayBox, 6750, 1830);
  setWindowTitle(QString::fromStdString(Msg_Text(Ctx(), msg::title)));

  QLabel* title = Add_Label("Label2", Twips_Rect(720, 165, 5400, 255), 9, true, Qt::white);
  title->setText(QString::fromStdString(Msg_Text(Ctx(), msg::title)));
  Add_Drag_Area(title);

  // Where the message starts vertically depends on the language.
  QLabel* message = Add_Label("lbl_Msg", QRect(80, Popup_Message_Top(Ctx().language), Px(5400), Px(975)));
  message->setWordWrap(true);
  message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  message->setCursor(Hand_Cursor());
  message->installEventFilter(this);
  // The keyboard's target too: Return or Space on it does what a click does.
  message->setFocusPolicy(Qt::StrongFocus);
  message->setStyleSheet("QLabel:focus { border: 1px dotted #1b3d4f; }");
  Apply_Language_Font({title, message});

  Add_Exit("ImgExit", "Img_Exit", skin::kExitOnPopup, Twips_Rect(6330, 150, 240, 240),
           [this] { Close_Clicked(); });

  // Building a popup clears the pending tray action; Popup_Dismissed or Popup_Taken sets it again.
  context_.state.pending_tray_action = Tray_Action::None;
  Set_Topmost(true);
  // At the start place, the popup's top is the screen area's bottom minus the margin.
  move(Start_Place());
  slide_.setObjectName("Timer1");
  slide_.setParent(this);
  slide_.setInterval(10);
  connect(&slide_, &QTimer::timeout, this, &Msg_Show::Slide_Tick);
  offset_ = 0;
  slide_.start();
}

QPoint Msg_Show::Final_Place() const {
  QRect area = Screen_Area();
  return {area.x() + area.width() - width() - kMargin, area.y() + area.height() - height() - kMargin};
}

QPoint Msg_Show::Start_Place() const {
  QRect area = Screen_Area();
  return {area.x() + area.width() - width() - kMargin, area.y() + area.height() - kMargin};
}

void Msg_Show::Slide_Tick() {
  QPoint final_place = Final_Place();
  // Once the popup has reached or passed the final top, it is snapped exactly onto it.
  if (y() <= final_place.y()) {
    slide_.stop();
    move(final_place);
    Snapshot();
    return;
  }
  // It rises one pixel per 10 ms tick, so the slide covers height() pixels; a popup 122 px high
  // takes about 1.2 s.
  move(final_place.x(), Start_Place().y() - offset_);
  ++offset_;
}

void Msg_Show::Show_Kind(Popup_Kind kind) {
  const bool start = kind == Popup_Kind::Down_Start;
  // Any kind other than Down_Start is treated as Down_End.
  context_.state.popup_kind = start ? Popup_Kind::Down_Start : Popup_Kind::Down_End;
  std::string message = start ? Msg_Text(Ctx(), msg::desc51) + "\r\n\r\n" + Msg_Text(Ctx(), msg::desc52)
                              : Msg_Text(Ctx(), msg::desc54) + "\r\n\r\n" + Msg_Text(Ctx(), msg::desc55);
  // "Later from the tray icon" only where there is one to do it from.
  if (!context_.state.no_tray) message += "\r\n" + Msg_Text(Ctx(), start ? msg::desc53 : msg::desc56);
  QLabel* label = findChild<QLabel*>("lbl_Msg");
  label->setText(QString::fromStdString(message));
  label->setFocus();  // taken when the user brings the popup to the keyboard
  Announce(QString::fromStdString(message));
  show();
}

void Msg_Show::Close_Clicked() {
  // Close runs the dismissal before unloading; a click does the reverse, unloading first and then
  // taking the update.
  Popup_Dismissed(context_);
  Unload();
}

void Msg_Show::Message_Clicked() {
  Unload();
  Popup_Taken(context_);
}

void Popup_Dismissed(Agent_Context& context) {
  Agent_State& a = context.state;
  // Dismissing a download-end popup leaves the install pending; dismissing any other leaves the
  // download pending.
  a.pending_tray_action = a.popup_kind == Popup_Kind::Down_End ? Tray_Action::Inst : Tray_Action::Down;
  a.dismissed = true;
  context.shell.Tray_Refresh();
}

void Popup_Taken(Agent_Context& context) {
  const Program_Context& ctx = context.program;
  Agent_State& a = context.state;
  Agent_Shell& shell = context.shell;
  if (a.popup_kind != Popup_Kind::Down_End) {
    Log_Write(ctx, "down window=click");
    shell.Open_Download();
    a.pending_tray_action = Tray_Action::Down;
  } else {
    // The saved update and sequence go back into the catalog before the install window opens, but
    // only when at least one of them is non-empty; both are written then.
    if (!a.saved_update.empty() || !a.saved_up_seq.empty()) {
      (void)Catalog_Write(ctx, kUpdateSection, catalog::update, a.saved_update);
      (void)Catalog_Write(ctx, kUpdateSection, catalog::up_seq, a.saved_up_seq);
    }
    Log_Write(ctx, "update window=click");
    shell.Open_Install();
    a.pending_tray_action = Tray_Action::Inst;
  }
  shell.Tray_Refresh();
}

bool Msg_Show::eventFilter(QObject* watched, QEvent* event) {
  if (watched->objectName() == "lbl_Msg") {
    // Pointer movement over the message clears any hover picture left on the other buttons.
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter) Clear_Hovers();
    // The message is a click target, never a drag handle.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove) return true;
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      Message_Clicked();
      return true;
    }
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
        Message_Clicked();
        return true;
      }
    }
    // Other events on the message pass through untouched.
    return false;
  }
  return Skin_Window::eventFilter(watched, event);
}

void Msg_Show::Unload() {
  // The flag is set before close so that Popup() treats this window as gone while its deletion is
  // still pending.
  unloaded_ = true;
  close();
}

}  // namespace quelta
