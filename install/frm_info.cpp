/*
 * Builds the info dialog: a version line from the userinfo setting and a list of drive lines from
 * Info_Lines. The OK key button and the exit mark both end in Ok_Clicked. The window is marked
 * delete-on-close, so each showing needs a new Frm_Info.
 */
#include "install/frm_info.h"

#include <QListWidget>
#include <QPushButton>

#include "common/messages.h"
#include "common/settings.h"
#include "common/skin_pictures.h"
#include "discovery/drive_inventory.h"

namespace quelta {
namespace {

constexpr int kWidth = 7500, kHeight = 2115;  // twips

}  // namespace

std::vector<std::string> Info_Lines(const Program_Context& ctx, const Drive_Inventory& drives) {
  std::vector<std::string> lines;
  // Slots run from 1 to kDriveSlots and the slot number goes into the text as is, so with only
  // slot 2 filled the single line reads CD2.
  for (int slot = 1; slot <= kDriveSlots; ++slot) {
    const Drive_Slot& d = drives.Slot(slot);
    if (d.model.empty()) continue;
    lines.push_back("CD" + std::to_string(slot) + " : " + Msg_Text(ctx, msg::desc1) + " = " + d.model + ", " +
                    Msg_Text(ctx, msg::desc50) + " = " + d.version);
  }
  return lines;
}

Frm_Info::Frm_Info(Program_Context& ctx, const Drive_Inventory& drives) : Skin_Window(ctx, "frmInfo") {
  setAttribute(Qt::WA_DeleteOnClose);
  Skin_Background(skin::kInfoBack, kWidth, kHeight);
  Add_Overlay("img_Plus", skin::kInfoPlus, {skin::kPlusLeft, skin::kPlusTop});
  QLabel* title_label = Add_Title("lbl_Title", QRect(60, 8, 400, 20));
  setWindowTitle(QString::fromStdString(Msg_Text(Ctx(), msg::title) + " - " + Msg_Text(Ctx(), msg::menu4)));
  QLabel* ver = Add_Label("lbl_Ver", Twips_Rect(1800, 795, 5235, 255), 9, true, ink::kBlue);
  // Plain text keeps the stored version string from being read as markup.
  ver->setTextFormat(Qt::PlainText);
  ver->setText(QString::fromStdString(Msg_Text(Ctx(), msg::desc85) + " " +
                                      Setting_Read(Ctx(), setting::userinfo_filever)));
  auto* list1 = new QListWidget(this);
  list1->setObjectName("List1");
  list1->setGeometry(Twips_Rect(1800, 1155, 5325, 645));
  for (const std::string& line : Info_Lines(ctx, drives)) list1->addItem(QString::fromStdString(line));
  QPushButton* ok = Add_Key_Button("cmd_OK", Msg_Text(Ctx(), msg::butt1), Twips_Rect(3000, 2400, 1200, 360));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, [this] { Ok_Clicked(); });
  Add_Exit(Twips_Rect(7050, 180, 255, 240), [this] { Ok_Clicked(); });
  Apply_Language_Font({title_label, ver, list1});
  Centre_On_Screen();
  Set_Topmost(true);
}

void Frm_Info::Ok_Clicked() {
  // Hides, then closes; the WA_DeleteOnClose attribute set in the constructor lets an accepted
  // close free the window.
  hide();
  close();
}

}  // namespace quelta
