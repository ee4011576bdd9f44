/*
 * Shows the installer run and follows the Install_Run's signals. Timer1 starts the run once.
 * listed fills two hidden lists and puts the bar at 0 %. package_up names the model and version
 * and works out the expected ticks from the catalog file size. installer_started starts Timer2
 * (progress every 40 ms) and Timer3 (animation every 100 ms). package_installed shows 100 %, and
 * package_over stops both timers and shows frame 0. finished opens the summary with the run count,
 * while stopped only closes the window.
 */
#include "install/frm_updating.h"

#include <QLabel>
#include <QListWidget>

#include "shell/agent_shell.h"
#include "common/messages.h"
#include "common/progress_picture.h"
#include "common/settings.h"
#include "common/skin_pictures.h"
#include "install/install_estimate.h"

namespace quelta {
namespace {

constexpr int kWidth = 9405, kHeight = 5745;  // twips

}  // namespace

Frm_Updating::Frm_Updating(Program_Context& ctx, Agent_State& agent, Agent_Shell& shell,
                           const Drive_Inventory& drives)
    : Skin_Window(ctx, "frmUpdating"), shell_(shell), job_(ctx, agent, shell, drives) {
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
  // The frames are loaded into hidden labels, and their pixmaps are kept in frames_ in skin order.
  // Animation_Step and Frame_Show index frames_, not the labels.
  for (int i = 0; i < skin::kAnimFrameCount; ++i) {
    auto* frame = new QLabel(this);
    frame->setObjectName(QString("imgWait(%1)").arg(i));
    frame->setPixmap(Skin_Picture(Ctx(), skin::kAnimFrames[i]));
    frame->hide();
    frames_.push_back(frame->pixmap());
  }
  bar_ = new Progress_Picture(this);
  bar_->setObjectName("Pic_PicPrg");
  bar_->setPixmap(Skin_Picture(Ctx(), skin::kProgressBar));
  // The bar starts with no width and is shown in Listed. Its width comes from Progress_Show.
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

  connect(&job_, &Install_Run::listed, this, &Frm_Updating::Listed);
  connect(&job_, &Install_Run::package_up, this, &Frm_Updating::Package_Up);
  connect(&job_, &Install_Run::installer_started, this, [this] {
    // Each package's estimate starts again from tick 0.
    ticks_ = 0;
    timer3_.start();
    timer2_.start();
  });
  // Only the progress estimate stops here. The animation goes on until package_over.
  connect(&job_, &Install_Run::estimate_ended, &timer2_, &QTimer::stop);
  connect(&job_, &Install_Run::package_installed, this, [this] { Progress_Show(100); });
  connect(&job_, &Install_Run::package_over, this, [this] {
    timer2_.stop();
    timer3_.stop();
    Frame_Show(0);
  });
  connect(&job_, &Install_Run::finished, this, [this](int run_count) {
    hide();
    deleteLater();
    shell_.Open_Summary(run_count);
  });
  // The agent ends: the window goes with the run, and no summary comes.
  connect(&job_, &Install_Run::stopped, this, [this] {
    timer2_.stop();
    timer3_.stop();
    hide();
    deleteLater();
  });
  timer1_.start();
}

// The text reads "N %". The bar's width comes from Install_Bar_Width, which holds the value to
// 0..100.
void Frm_Updating::Progress_Show(int percent) {
  per_->setText(QString::number(percent) + " %");
  bar_->Value_Set(percent, Install_Bar_Width(percent));
}

void Frm_Updating::Frame_Show(int frame) {
  frame_ = frame;
  // A frame out of range is still stored in frame_ but changes no picture.
  if (frame >= 0 && frame < static_cast<int>(frames_.size())) image7_->setPixmap(frames_[frame]);
}

void Frm_Updating::Progress_Step() {
  ++ticks_;
  // Example: with expected_ 120, tick 60 shows 50 %. The tick that reaches 120 stops the timer
  // without showing anything. When Expected_Ticks gave 0, for a size it could not read, the first
  // tick stops it and the bar stays at 0 %.
  if (ticks_ >= expected_) {
    // Never 100 % before the installer has ended: the bar holds its last value.
    timer2_.stop();
    return;
  }
  Progress_Show(Install_Percent(ticks_, expected_));
}

void Frm_Updating::Animation_Step() {
  // Cycles 1..kAnimFrameCount and shows frames_[next - 1]. From frame 0, set by Frame_Show, the
  // next frame is 1 and shows frames_[0]. After the last frame it wraps to 1.
  int next = frame_ + 1;
  if (next > skin::kAnimFrameCount) next = 1;
  frame_ = next;
  image7_->setPixmap(frames_[next - 1]);
}

void Frm_Updating::Run() {
  timer1_.stop();
  // The run starts only once, even if Run is called again.
  if (running_) return;
  running_ = true;
  Set_Topmost(false);
  show();
  job_.Start();
}

void Frm_Updating::Listed(const std::vector<Run_Item>& run) {
  // List1 holds each item's section and List2 its slot, at the same rows. An empty run leaves the
  // bar hidden and no percentage shown.
  list1_->clear();
  list2_->clear();
  for (const auto& item : run) {
    list1_->addItem(QString::fromStdString(item.section));
    list2_->addItem(QString::fromStdString(item.slot));
  }
  if (run.empty()) return;
  bar_->show();
  Progress_Show(0);
}

void Frm_Updating::Package_Up(const Run_Item& item) {
  const std::string& model = item.section;
  Frame_Show(0);
  // Label3 reads "desc1 : model, desc69 version", with the version taken from the catalog for that
  // model.
  findChild<QLabel*>("Label3")->setText(QString::fromStdString(Msg_Text(Ctx(), msg::desc1) + " : " + model +
                                                               ", " + Msg_Text(Ctx(), msg::desc69) + " " +
                                                               Catalog_Read(Ctx(), model, catalog::ver)));
  Progress_Show(0);
  Snapshot();  // as the user sees it while the question is up
  expected_ = Expected_Ticks(Catalog_Read(Ctx(), model, catalog::filesize), model);
}

}  // namespace quelta
