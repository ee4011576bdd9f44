/*
 * Builds the self-updater's skinned window from fixed twip positions and serves the Progress_View
 * calls of a download. Labels found by object name show the version, the file, the step and the
 * amounts, a read-only log keeps the steps, and a picture bar shows the share done. Closing never
 * closes the window: it only emits close_requested, and the run hides it through Close.
 */
#include "selfupdate/frm_main.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>

#include "shell/agent_shell.h"
#include "common/messages.h"
#include "common/progress_picture.h"
#include "common/size_text.h"
#include "common/skin_pictures.h"

namespace quelta {
namespace {

// The background is laid out in these twips; every child rectangle below uses the same unit.
constexpr int kWidth = 7500, kHeight = 4905;  // twips

}  // namespace

Frm_Main::Frm_Main(Program_Context& ctx, Download_Shell& shell) : Skin_Window(ctx, "frmMain"), shell_(shell) {
  Skin_Background(skin::kAutoBack, kWidth, kHeight);
  // The self-updater has one look: its title strip is always there.
  QLabel* plus = Add_Picture("img_Plus", skin::kDownPlus, {skin::kPlusLeft, skin::kPlusTop});
  Add_Drag_Area(plus);
  QLabel* title_label = Add_Title("lbl_Title", Twips_Rect(900, 165, 5000, 255));
  Add_Exit(Twips_Rect(6945, 180, 255, 240), [this] { emit close_requested(); });
  QLabel* version = Add_Label("Label4", Twips_Rect(2160, 1170, 5000, 255), 10, true, ink::kPurple);
  version->setTextFormat(Qt::PlainText);
  log_ = new QPlainTextEdit(this);
  log_->setObjectName("Text2");
  log_->setGeometry(Twips_Rect(810, 2010, 5910, 1275));
  log_->setReadOnly(true);
  log_->setFocusPolicy(Qt::NoFocus);
  log_->setFrameShape(QFrame::NoFrame);
  log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  log_->setStyleSheet("QPlainTextEdit { color: #0000C0; background: white; }");
  QLabel* pro = Add_Label("lbl_downPro", Twips_Rect(810, 3480, 4095, 255), 9);
  pro->setTextFormat(Qt::PlainText);
  QLabel* size = Add_Label("lbl_Downsize", Twips_Rect(4920, 3480, 1800, 255), 9);
  size->setAlignment(Qt::AlignRight | Qt::AlignTop);
  bar_ = new Progress_Picture(this);
  bar_->setObjectName("Pic_PicPrg");
  bar_->setPixmap(Skin_Picture(Ctx(), skin::kProgressBar));
  // The bar starts zero pixels wide and hidden; Progress_Set gives it its width.
  bar_->setGeometry(Px(765), Px(3810), 0, Px(135));
  bar_->hide();
  QLabel* per = Add_Label("lbl_Per", Twips_Rect(3165, 4140, 525, 255), 10, true, ink::kBlue);
  per->setAlignment(Qt::AlignRight | Qt::AlignTop);
  per->setText("0");
  Add_Label("Label3", Twips_Rect(3705, 4140, 300, 255), 10, true, ink::kBlue)->setText("%");
  QLabel* file = Add_Label("Label5", Twips_Rect(1200, 5520, 5850, 255), 9);  // below the visible area
  file->setTextFormat(Qt::PlainText);
  // Only these widgets take the language's font; the percent labels keep the bold blue Add_Label
  // gave them.
  Apply_Language_Font({title_label, version, log_, file, pro, size});
  Centre_On_Screen();
}

void Frm_Main::Log_Set(const std::string& text) {
  log_->setPlainText(QString::fromStdString(text));
  // Scrolls to the end, so the last line stays in view after the whole text is replaced.
  log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
}

void Frm_Main::Log_Append(const std::string& text) {
  log_->appendPlainText(QString::fromStdString(" " + text));
  log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
}

std::string Frm_Main::Log() const { return log_->toPlainText().toStdString(); }

void Frm_Main::Version_Set(const std::string& text) {
  // The lookup relies on the object names given in the constructor; the names must stay the same
  // in both places.
  findChild<QLabel*>("Label4")->setText(QString::fromStdString(text));
}

void Frm_Main::File_Caption_Set(const std::string& text) {
  findChild<QLabel*>("Label5")->setText(QString::fromStdString(text));
}

void Frm_Main::Down_Pro_Set(const std::string& text) {
  findChild<QLabel*>("lbl_downPro")->setText(QString::fromStdString(text));
}

void Frm_Main::Progress_Set(int64_t done, int64_t total) {
  // The percent label and the bar come from the same counters, the bar scaled so that 100 % is
  // kBarFullWidth pixels.
  findChild<QLabel*>("lbl_Per")->setText(QString::number(Percent_Of(done, total)));
  findChild<QLabel*>("lbl_Downsize")
      ->setText(QString::fromStdString(Size_Caption(static_cast<double>(done)) + " / " +
                                       Size_Caption(static_cast<double>(total))));
  bar_->Value_Set(Percent_Of(done, total), Bar_Width(done, total, kBarFullWidth));
}

void Frm_Main::Bar_Visible_Set(bool visible) {
  // Emptying the bar first means a new fetch never starts with the width of the last one.
  bar_->Value_Set(0, 0);
  bar_->setVisible(visible);
}

void Frm_Main::Show() {
  show();
  // raise also brings an already shown window above the others.
  raise();
}

void Frm_Main::Close() { hide(); }

void Frm_Main::closeEvent(QCloseEvent* event) {
  // Ignoring the event keeps the window up; stopping the run is left to whoever receives
  // close_requested.
  event->ignore();
  emit close_requested();
}

void Frm_Main::Message_Box(const std::string& text, const std::string& title) {
  // Shown through the shell as an information box with one OK button.
  shell_.Message_Box({text, title, Box_Icon::Information, Box_Buttons::Ok});
}

}  // namespace quelta
