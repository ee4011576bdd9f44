/*
 * Builds the install history window and starts a 500 ms single-shot Timer1. Its tick, Page_Show,
 * renders History_Page into the browser control and only then shows the window. OK, the key button
 * and the exit mark all hide and close it. Because the window is delete-on-close, each opening is
 * a new instance that reads the history again.
 */
#include "install/frm_ins_cont.h"

#include <QPushButton>
#include <QTextBrowser>

#include "common/messages.h"
#include "common/skin_pictures.h"
#include "install/history_page.h"

namespace quelta {
namespace {

constexpr int kWidth = 9405, kHeight = 5745;  // twips

}  // namespace

Frm_Ins_Cont::Frm_Ins_Cont(Program_Context& ctx) : Skin_Window(ctx, "frmInsCont") {
  setAttribute(Qt::WA_DeleteOnClose);
  Skin_Background(skin::kConBack, kWidth, kHeight);
  Add_Overlay("img_Plus", skin::kConPlus, {skin::kPlusLeft, skin::kPlusTop});
  QLabel* title_label = Add_Title("lbl_Title", QRect(60, 8, 500, 20));
  QLabel* label = Add_Label("lbl_label", Twips_Rect(2400, 1155, 6225, 420), 9, true, ink::kPurple);
  label->setWordWrap(true);
  label->setText(QString::fromStdString(Msg_Text(Ctx(), msg::desc76)));
  web_ = new QTextBrowser(this);
  web_->setObjectName("Web_Result");
  web_->setGeometry(Twips_Rect(615, 1905, 8160, 2595));
  web_->setOpenLinks(false);                     // a page that only shows
  web_->setWordWrapMode(QTextOption::WordWrap);  // a cell widens for a long word, as browsers do
  web_->hide();
  Button ok = Add_Button("img_OK", "lbl_OK", Twips_Rect(7260, 4860, 1260, 405), skin::kButtonFace,
                         skin::kButtonHover, [this] { Ok_Clicked(); });
  Button_Label_Place(ok, false);
  ok.label->setText(QString::fromStdString(Msg_Text(Ctx(), msg::butt1)));
  QPushButton* key =
      Add_Key_Button("cmdOk", "OK", Twips_Rect(7560, 6960, 1200, 360));  // below the visible area
  Key_Picture(key, ok.image);
  key->setDefault(true);
  connect(key, &QPushButton::clicked, this, [this] { Ok_Clicked(); });
  Add_Exit(Twips_Rect(8940, 180, 255, 240), [this] { Ok_Clicked(); });
  Apply_Language_Font({title_label, label, ok.label});

  Centre_On_Screen();
  timer1_.setObjectName("Timer1");
  timer1_.setParent(this);
  timer1_.setSingleShot(true);
  timer1_.setInterval(500);
  connect(&timer1_, &QTimer::timeout, this, &Frm_Ins_Cont::Page_Show);
  timer1_.start();
}

void Frm_Ins_Cont::Page_Show() {
  // Page_Show is public, so a direct call stops any pending tick and the page is not built a
  // second time.
  timer1_.stop();
  // The page is built from the window title and the context language; since open links is off, the
  // browser only displays it.
  web_->setHtml(QString::fromStdString(History_Page(Ctx(), windowTitle().toStdString(), Ctx().language)));
  web_->show();
  show();
  Snapshot();
}

void Frm_Ins_Cont::Ok_Clicked() {
  hide();
  close();
}

}  // namespace quelta
