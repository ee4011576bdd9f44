#include "install/frm_updating.h"

#include <QLabel>
#include <QListWidget>
#include <cstdio>

#include "common/activity_log.h"
#include "common/agent_shell.h"
#include "common/agent_state.h"
#include "common/messages.h"
#include "common/settings.h"
#include "common/skin_pictures.h"
#include "discovery/drive_inventory.h"
#include "install/install_estimate.h"
#include "install/install_records.h"
#include "install/package_run.h"
#include "install/result_file.h"
#include "platform/events.h"
#include "server/usage_report.h"

namespace quelta {
namespace {

constexpr int kWidth = 9405, kHeight = 5745;  // twips

void Pump_Wait(int ms) {
  platform::Events_Pump();
  platform::Events_Wait(ms);
}

}  // namespace

Frm_Updating::Frm_Updating(Agent_State& agent, Agent_Shell& shell, const Drive_Inventory& drives)
    : Skin_Window("frmUpdating"), agent_(agent), shell_(shell), drives_(drives) {
  Skin_Background(skin::kInsBack, kWidth, kHeight);
  QLabel* plus = Add_Overlay("img_Plus", skin::kConPlus, {skin::kPlusLeft, skin::kPlusTop});
  Add_Drag_Area(plus);
  QLabel* title_label = Add_Title("lbl_Title", QRect(60, 8, 500, 20));
  QLabel* label1 = Add_Label("Label1", Twips_Rect(2400, 1170, 6000, 255), 9, true, ink::kPurple);
  QLabel* label2 = Add_Label("Label2", Twips_Rect(960, 1920, 7800, 420), 9);
  label2->setWordWrap(true);
  QLabel* label3 = Add_Label("Label3", Twips_Rect(960, 2415, 8295, 420), 9, false, ink::kBlue);
  label3->setWordWrap(true);
  label3->setTextFormat(Qt::PlainText);
  image7_ = new QLabel(this);
  image7_->setObjectName("Image7");
  image7_->setGeometry(Twips_Rect(2040, 2760, 5355, 1620));
  for (int i = 0; i < skin::kAnimFrameCount; ++i) {
    auto* frame = new QLabel(this);
    frame->setObjectName(QString("imgWait(%1)").arg(i));
    frame->setPixmap(Skin_Picture(skin::kAnimFrames[i]));
    frame->hide();
    frames_.push_back(frame->pixmap());
  }
  bar_ = new QLabel(this);
  bar_->setObjectName("Pic_PicPrg");
  bar_->setPixmap(Skin_Picture(skin::kProgressBar));
  bar_->setGeometry(Px(960), Px(4620), 0, Px(135));
  per_ = Add_Label("lbl_Per", Twips_Rect(960, 4980, 7500, 255), 10, true, ink::kTeal);
  per_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  list1_ = new QListWidget(this);
  list1_->setObjectName("List1");
  list1_->hide();
  list2_ = new QListWidget(this);
  list2_->setObjectName("List2");
  list2_->hide();
  // The run cannot be stopped: the close mark only lights up.
  Add_Exit(Twips_Rect(8940, 180, 255, 240), [] {});
  Apply_Language_Font({title_label, label1, label2, label3, list1_, list2_, per_});

  Centre_On_Screen();
  Set_Topmost(true);
  const std::pair<QTimer*, const char*> timers[] = {
      {&timer1_, "Timer1"}, {&timer2_, "Timer2"}, {&timer3_, "Timer3"}};
  for (auto [timer, name] : timers) {
    timer->setParent(this);
    timer->setObjectName(name);
  }
  timer1_.setSingleShot(true);
  timer1_.setInterval(10);
  timer2_.setInterval(40);
  timer3_.setInterval(100);
  connect(&timer1_, &QTimer::timeout, this, &Frm_Updating::Run);
  connect(&timer2_, &QTimer::timeout, this, &Frm_Updating::Progress_Step);
  connect(&timer3_, &QTimer::timeout, this, &Frm_Updating::Animation_Step);
  timer1_.start();
}

void Frm_Updating::Progress_Show(int percent) {
  per_->setText(QString::number(percent) + " %");
  bar_->resize(Install_Bar_Width(percent), bar_->height());
}

void Frm_Updating::Frame_Show(int frame) {
  frame_ = frame;
  if (frame >= 0 && frame < static_cast<int>(frames_.size())) image7_->setPixmap(frames_[frame]);
}

void Frm_Updating::Progress_Step() {
  platform::Events_Pump();
  ++ticks_;
  if (ticks_ >= expected_) {
    // Never 100 % before the installer has ended: the bar holds its last value.
    timer2_.stop();
    return;
  }
  Progress_Show(Install_Percent(ticks_, expected_));
}

void Frm_Updating::Animation_Step() {
  int next = frame_ + 1;
  if (next > skin::kAnimFrameCount) next = 1;
  frame_ = next;
  image7_->setPixmap(frames_[next - 1]);
}

void Frm_Updating::Run() {
  timer1_.stop();
  if (running_) return;
  running_ = true;
  Set_Topmost(false);
  show();
  Pump_Wait(10);
  (void)Setting_Write(setting::userinfo_current, "installing");
  User_Update_Starting();
  Log_Write("User_Process_Current = installed");
  (void)Setting_Write(setting::userinfo_current, "installed");
  std::vector<std::string> sections;
  for (const auto& item : run_) sections.push_back(item.section);
  Succ_Result_Set(sections);
  hide();
  deleteLater();
  shell_.Open_Summary(Run_Count());
}

void Frm_Updating::User_Update_Starting() {
  list1_->clear();
  list2_->clear();
  run_ = Run_List_Get();
  for (const auto& item : run_) {
    list1_->addItem(QString::fromStdString(item.section));
    list2_->addItem(QString::fromStdString(item.slot));
  }
  if (run_.empty()) return;
  bar_->show();
  Progress_Show(0);
  for (size_t i = 0; i < run_.size(); ++i) One_Item(run_[i], static_cast<int>(i) + 1);
}

void Frm_Updating::One_Item(const Run_Item& item, int index) {
  const std::string& model = item.section;
  current_slot_ = item.slot;
  Frame_Show(0);
  platform::Events_Pump();
  // A result the drive before left must never count as this drive's.
  const Result_Leftover leftover = Result_File_Clear(model);
  platform::Events_Pump();
  findChild<QLabel*>("Label3")->setText(QString::fromStdString(Msg_Text(msg::desc1) + " : " + model + ", " +
                                                               Msg_Text(msg::desc69) + " " +
                                                               Catalog_Read(model, catalog::ver)));
  Progress_Show(0);
  Snapshot();  // as the user sees it while the question is up
  expected_ = Expected_Ticks(Catalog_Read(model, catalog::filesize), model);
  const bool yes = shell_.Drive_Question_Ask({index, Run_Count(), model});
  platform::Events_Pump();
  if (yes) {
    if (auto package = Package_To_Run(model)) {
      Log_Write(model + " update = user select");
      (void)Catalog_Flag_Write(model, catalog::runsetup, true);
      Pump_Wait(100);
      ticks_ = 0;
      timer3_.start();
      timer2_.start();
      Installer_Run(*package, Installer_Parameters(*package, Catalog_Read(model, catalog::filepar)));
      platform::Events_Pump();
      Log_Write(model + " update = end");
      (void)Catalog_Flag_Write(model, catalog::setup, true);
      Install_Succ_Chk(model, drives_, leftover);
      platform::Events_Pump();
      const bool ok = Install_Status_Of(Catalog_Read(model, catalog::setupresult)) == Install_Status::Ok;
      Count_Put(agent_.site_address, agent_.os_code, ok ? Report_Kind::Success : Report_Kind::Failure, model,
                current_slot_, drives_);
      // Each report has its own connection, gone when it returns: nothing to unload here.
      platform::Events_Wait(500);
      Pump_Wait(100);
      timer2_.stop();
      Pump_Wait(100);
      Progress_Show(100);
      Pump_Wait(200);
    } else {
      // Only the file the download placed is run; anything else counts as missing.
      Log_Write(model + " update = update file not found");
    }
  } else {
    Log_Write(model + " update = user unselect");
  }
  timer2_.stop();
  timer3_.stop();
  Frame_Show(0);
  Pump_Wait(100);
}

}  // namespace quelta
