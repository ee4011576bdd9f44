#include "download/frm_down.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>

#include "common/activity_log.h"
#include "common/agent_shell.h"
#include "common/agent_state.h"
#include "common/messages.h"
#include "common/settings.h"
#include "common/site.h"
#include "common/skin_pictures.h"
#include "discovery/update_list.h"
#include "download/file_down.h"
#include "platform/events.h"

namespace quelta {
namespace {

constexpr int kWidth = 9405, kHeight = 5745;  // twips
constexpr int kButtonTop = 4860;              // twips, the row of picture buttons
const QColor kPurple(0x80, 0x00, 0x80);

bool Explanation_High(const std::string& lang) {
  for (const char* code : {"eng", "ptg", "esn", "deu", "plk", "ita"})
    if (lang == code) return true;
  return false;
}

bool Small_Button_Text(const std::string& lang) {
  return lang == "ptg" || lang == "esn" || lang == "plk" || lang == "fra";
}

QPushButton* Off_Screen_Button(QWidget* window, const char* name, const char* caption, int index) {
  auto* button = new QPushButton(caption, window);
  button->setObjectName(name);
  button->setGeometry(-400 + index * 90, -300, 80, 24);  // outside the visible area
  return button;
}

}  // namespace

Frm_Down::Frm_Down(Download_Context& down) : Skin_Window("frmDown"), down_(down) {
  Skin_Background(skin::kDownBack, kWidth, kHeight);
  QLabel* plus = Add_Overlay("img_Plus", skin::kConPlus, {skin::kPlusLeft, skin::kPlusTop});
  Add_Drag_Area(plus);
  const std::string title = Msg_Text(msg::title);
  setWindowTitle(QString::fromStdString(title));
  QLabel* title_label = Add_Label("lbl_Title", QRect(60, 8, 500, 20), 9, true, Qt::white);
  title_label->setText(QString::fromStdString(title));
  Add_Drag_Area(title_label);

  const std::string lang = Lang_Code();
  QLabel* explanation =
      Add_Label("Label2", Twips_Rect(2400, Explanation_High(lang) ? 990 : 1170, 6345, 660), 9, true, kPurple);
  explanation->setWordWrap(true);
  Add_Drag_Area(explanation);

  list_ = std::make_unique<Update_List_View>(*this, List_Window::Down);

  auto place_label = [&](Button b) {
    const bool small = Small_Button_Text(lang);
    QFont f = b.label->font();
    f.setPointSize(small ? 9 : 10);
    b.label->setFont(f);
    b.label->setGeometry(b.image->geometry().adjusted(0, Px(small ? 105 : 90), 0, 0));
    b.label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return b.label;
  };
  QPushButton* all_select = Off_Screen_Button(this, "cmdAllSelect", "Select All", 0);
  QPushButton* all_cancel = Off_Screen_Button(this, "cmdAllCancel", "Cancel All", 1);
  start_ = Off_Screen_Button(this, "cmdStart", "Start Download", 2);
  QPushButton* skin_button = Off_Screen_Button(this, "Command1", "Skin", 3);
  connect(all_select, &QPushButton::clicked, this, [this] { list_->Select_All(); });
  connect(all_cancel, &QPushButton::clicked, this, [this] { list_->Cancel_All(); });
  connect(start_, &QPushButton::clicked, this, [this] { Start_Clicked(); });
  connect(skin_button, &QPushButton::clicked, this, [this] { Skin_Clicked(); });

  QLabel* all_s =
      place_label(Add_Button("img_AllSelect", "lbl_AllS", Twips_Rect(795, kButtonTop, 2010, 405),
                             skin::kWideFace, skin::kWideHover, [all_select] { all_select->click(); }));
  QLabel* all_c =
      place_label(Add_Button("img_AllCancel", "lbl_AllC", Twips_Rect(3045, kButtonTop, 2010, 405),
                             skin::kWideFace, skin::kWideHover, [all_cancel] { all_cancel->click(); }));
  QLabel* start = place_label(Add_Button("img_Start", "lbl_Start", Twips_Rect(6825, kButtonTop, 1845, 405),
                                         skin::kStartFace, skin::kStartHover, [this] { start_->click(); }));

  auto* skin_picture = new QLabel(this);
  skin_picture->setObjectName("img_Skin_d");
  skin_picture->setPixmap(Skin_Picture(skin::kSkinSwitch));
  skin_picture->hide();
  auto* skin_switch = new QLabel(this);
  skin_switch->setObjectName("img_Skin");
  skin_switch->setGeometry(574, 12, 16, 16);
  skin_switch->setCursor(Hand_Cursor());
  skin_switch->installEventFilter(this);
  Add_Exit(Twips_Rect(8940, 180, 255, 240), [this] { Exit_Clicked(); });
  Skin_Pictures_Set();

  auto* label3 = new QLabel(this);
  label3->setObjectName("Label3");
  label3->setGeometry(-200, -100, 10, 10);
  Apply_Language_Font({title_label, explanation, all_s, all_c, start});

  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  move(area.center() - rect().center());
  Set_Topmost(true);  // while it loads
  timer1_.setObjectName("Timer1");
  timer1_.setParent(this);
  timer1_.setSingleShot(true);
  timer1_.setInterval(100);
  connect(&timer1_, &QTimer::timeout, this, &Frm_Down::Timer1_Tick);
  timer1_.start();
}

void Frm_Down::Skin_Pictures_Set() {
  const bool def = Skin_Is_Def();
  findChild<QLabel*>("img_Plus")->setPixmap(def ? QPixmap() : Skin_Picture(skin::kConPlus));
  findChild<QLabel*>("img_Plus")->adjustSize();
  findChild<QLabel*>("img_Skin")->setPixmap(def ? QPixmap() : findChild<QLabel*>("img_Skin_d")->pixmap());
}

void Frm_Down::Timer1_Tick() {
  timer1_.stop();
  Set_Topmost(false);
  list_->Load();
  list_->Logo_Show();
  if (list_->Has_Rows()) {
    show();
    if (start_->isEnabled()) start_->setFocus();
    Snapshot();
    return;
  }
  Unload(false);
  File_Down_Start(down_, Update_Option_Of(Option_Get()));
  deleteLater();
}

void Frm_Down::Start_Clicked() {
  std::string update, up_seq;
  for (int i = 0; i < list_->Rows(); ++i) {
    if (!list_->Ticked(i)) continue;
    list_->Item_Select(i);
    if (!update.empty()) {
      update += ",";
      up_seq += ",";
    }
    update += list_->Section(i);
    up_seq += list_->Slot(i);
  }
  const std::string caption = windowTitle().toStdString();
  if (update.empty()) {
    down_.shell.Message_Box({Msg_Text(msg::desc64), caption, Box_Icon::Information, Box_Buttons::Ok});
    return;
  }
  Agent_State& a = down_.agent;
  a.saved_update = Catalog_Read(kUpdateSection, catalog::update);
  a.saved_up_seq = Catalog_Read(kUpdateSection, catalog::up_seq);
  platform::Events_Wait(100);
  Catalog_Write(kUpdateSection, catalog::update, update);
  Catalog_Write(kUpdateSection, catalog::up_seq, up_seq);

  if (Net_Check(a, down_.Probe()).ok) {
    a.pending_tray_action = Tray_Action::None;
    Unload(false);
    File_Down_Start(down_, Update_Option_Of(Option_Get()));
    deleteLater();
    return;
  }
  Log_Write("download error = " + Msg_Text(msg::desc61));
  down_.shell.Message_Box({Msg_Text(msg::desc60) + "\r\n\r\n" + Msg_Text(msg::desc61),
                           down_.View().Caption().empty() ? Msg_Text(msg::title) : down_.View().Caption(),
                           Box_Icon::Information, Box_Buttons::Ok});
}

void Frm_Down::Skin_Clicked() {
  Skin_Choice_Set(Skin_Is_Def() ? "plus" : "def");
  Setting_Write(setting::userinfo_user_skin, Skin_Choice());
  Skin_Pictures_Set();
}

void Frm_Down::Exit_Clicked() {
  Unload(true);
  deleteLater();
}

void Frm_Down::Unload(bool dismissed) {
  unloading_ = true;
  down_.agent.dismissed = dismissed;
  hide();
  down_.shell.Tray_Refresh();
}

bool Frm_Down::eventFilter(QObject* watched, QEvent* event) {
  if (watched->objectName() == "img_Skin") {
    // The skin switch only changes the cursor under the mouse; a click switches.
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      Skin_Clicked();
      return true;
    }
    return event->type() == QEvent::MouseButtonPress;
  }
  return Skin_Window::eventFilter(watched, event);
}

void Frm_Down::closeEvent(QCloseEvent* event) {
  // Closed from the system menu: the same as the close button.
  if (!unloading_) {
    down_.agent.dismissed = true;
    down_.shell.Tray_Refresh();
  }
  event->accept();
  hide();
  if (!unloading_) deleteLater();
  unloading_ = true;
}

}  // namespace quelta
