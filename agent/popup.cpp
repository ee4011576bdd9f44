#include "agent/popup.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>

#include "common/activity_log.h"
#include "common/agent_state.h"
#include "common/messages.h"
#include "common/settings.h"
#include "common/skin_pictures.h"
#include "platform/events.h"

namespace quelta {
namespace {

QPointer<Msg_Show>& Current() {
  static QPointer<Msg_Show> popup;
  return popup;
}

constexpr int kMargin = 120 / kTwipsPerPixel;  // 120 twips from the edges

}  // namespace

Msg_Show::Hooks& Msg_Show::Hooks_Of() {
  static Hooks hooks;
  return hooks;
}

Msg_Show::Msg_Show() : Skin_Window("msgShow") {
  setAttribute(Qt::WA_DeleteOnClose);
  Skin_Background(skin::kTrayBox, 6750, 1830);
  setWindowTitle(QString::fromStdString(Msg_Text("title")));

  QLabel* title = Add_Label("Label2", Twips_Rect(720, 165, 5400, 255), 9, true, Qt::white);
  title->setText(QString::fromStdString(Msg_Text("title")));
  Add_Drag_Area(title);

  QLabel* message = Add_Label("lbl_Msg", QRect(80, Popup_Message_Top(Lang_Code()), Px(5400), Px(975)));
  message->setWordWrap(true);
  message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  message->setCursor(Hand_Cursor());
  message->installEventFilter(this);
  Apply_Language_Font({title, message});

  Add_Exit("ImgExit", "Img_Exit", skin::kExitOnPopup, Twips_Rect(6330, 150, 240, 240), [this] { Close_Clicked(); });

  Agent().pending_tray_action.clear();
  Set_Topmost(true);
  move(Start_Place());
  slide_.setObjectName("Timer1");
  slide_.setParent(this);
  slide_.setInterval(10);
  connect(&slide_, &QTimer::timeout, this, &Msg_Show::Slide_Tick);
  offset_ = 0;
  slide_.start();
}

QRect Msg_Show::Screen_Area() const {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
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
  if (y() <= final_place.y()) {
    slide_.stop();
    move(final_place);
    Snapshot();
    return;
  }
  move(final_place.x(), Start_Place().y() - offset_);
  ++offset_;
}

void Msg_Show::Show_Kind(const std::string& kind) {
  std::string k1 = "desc54", k2 = "desc55", k3 = "desc56";
  Agent().popup_kind = "down_end";
  if (kind == "opt1_msg1") {
    k1 = "desc51";
    k2 = "desc52";
    k3 = "desc53";
    Agent().popup_kind = "down_start";
  }
  std::string message = Msg_Text(k1) + "\r\n\r\n" + Msg_Text(k2) + "\r\n" + Msg_Text(k3);
  findChild<QLabel*>("lbl_Msg")->setText(QString::fromStdString(message));
  show();
}

void Msg_Show::Close_Clicked() {
  Agent_State& a = Agent();
  a.pending_tray_action = a.popup_kind == "down_end" ? "inst" : "down";
  a.dismissed = true;
  if (Hooks_Of().tip_changed) Hooks_Of().tip_changed();
  Unload();
}

void Msg_Show::Message_Clicked() {
  Agent_State& a = Agent();
  Unload();
  if (a.popup_kind != "down_end") {
    Log_Write("down window=click");
    if (Hooks_Of().open_download) Hooks_Of().open_download();
    a.pending_tray_action = "down";
  } else {
    if (!a.saved_update.empty() || !a.saved_up_seq.empty()) {
      Catalog_Write("update", "update", a.saved_update);
      Catalog_Write("update", "up_seq", a.saved_up_seq);
      platform::Events_Pump();
    }
    Log_Write("update window=click");
    if (Hooks_Of().open_install) Hooks_Of().open_install();
    a.pending_tray_action = "inst";
  }
  if (Hooks_Of().tip_changed) Hooks_Of().tip_changed();
}

bool Msg_Show::eventFilter(QObject* watched, QEvent* event) {
  if (watched->objectName() == "lbl_Msg") {
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter) Clear_Hovers();
    // The message is a click target, never a drag handle.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove) return true;
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      Message_Clicked();
      return true;
    }
    return false;
  }
  return Skin_Window::eventFilter(watched, event);
}

void Msg_Show::Unload() {
  if (Current() == this) Current() = nullptr;
  close();
}

void Popup_Show(const std::string& kind) {
  if (!Current()) Current() = new Msg_Show();
  Current()->Show_Kind(kind);
}

Msg_Show* Popup_Window() { return Current(); }

}  // namespace quelta
