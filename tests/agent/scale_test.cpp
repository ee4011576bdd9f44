// Every window on a high-resolution screen, at a device pixel ratio of 2 (this program's main
// sets it up before the application starts). Each window keeps its logical size, is drawn
// with twice the pixels from the 2x pictures, has its corners cut as at 1x, and the popup and
// the progress window stay on the usable screen. Pictures of them land in quelta-screens/ as
// <window>_at_2x.png.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>

#include "agent/popup.h"
#include "agent/window_texts.h"
#include "common/message_box.h"
#include "common/messages.h"
#include "common/settings.h"
#include "common/skin_pictures.h"
#include "common/skin_window.h"
#include "consent/consent_window.h"
#include "download/frm_down.h"
#include "download/frm_down_tmp.h"
#include "install/frm_info.h"
#include "install/frm_ins_cont.h"
#include "install/frm_msg_show.h"
#include "install/frm_update_detail.h"
#include "install/frm_update_end.h"
#include "install/frm_update_start.h"
#include "install/frm_updating.h"
#include "selfupdate/frm_main.h"
#include "tests/agent/agent_fixture.h"
#include "tests/support/picture.h"

namespace quelta {
namespace {

constexpr int kRatio = skin::kRatio2x;

QRect Pixels(const QRect& logical) { return QRect(logical.topLeft() * kRatio, logical.size() * kRatio); }

class ScaleTest : public test::Agent_Fixture {
 protected:
  void SetUp() override {
    Agent_Fixture::SetUp();
    Window();
    Load_Drives();
    for (auto [model, slot] : {std::pair{"QD-2080", 1}, {"QW-500", 2}}) Entry(model, slot);
  }
  // A catalogue entry as far as every window needs one: listed for download and, once
  // downloaded, for the install with its package in place, then installed.
  void Entry(const std::string& model, int slot) {
    const std::string body = "#!/bin/sh\nexit 0\n";
    for (auto [k, v] : std::initializer_list<std::pair<const char*, std::string>>{
             {"model", model},
             {"ver", "9.0" + std::to_string(slot)},
             {"folder", "pkg"},
             {"filename", model + ".sh"},
             {"filesize", std::to_string(body.size())},
             {"date", "20261120"},
             {"time", "103000"},
             {"eng", "Better reading of scratched discs$$$Restart after installing"},
             {"downselect", "1"},
             {"download", "0"},
             {"setupselect", "1"},
             {"runsetup", "0"},
             {"setup", "0"}})
      EXPECT_TRUE(Catalog_Write(Ctx(), model, k, v));
    box.Write("install/update/" + model + "-20261120103000/" + model + ".sh", body);
    const std::string update = Catalog_Read(Ctx(), "update", "update"),
                      seq = Catalog_Read(Ctx(), "update", "up_seq");
    EXPECT_TRUE(Catalog_Write(Ctx(), "update", "update", update.empty() ? model : update + "," + model));
    EXPECT_TRUE(Catalog_Write(Ctx(), "update", "up_seq",
                              seq.empty() ? std::to_string(slot) : seq + "," + std::to_string(slot)));
  }
  // The entries downloaded (the install windows list them), or installed (the summary).
  void Entries_Set(const char* key, const char* value) {
    for (const char* model : {"QD-2080", "QW-500"}) EXPECT_TRUE(Catalog_Write(Ctx(), model, key, value));
  }
  QImage Picture_File(const char* file, int scale) const {
    const std::string name = scale == 1 ? std::string(file) : skin::Name_2x(file);
    return QImage(QString::fromStdString(Skin_Picture_Path(Ctx(), name)))
        .convertToFormat(QImage::Format_RGB32);
  }
  // The popup once it has slid into its place.
  Msg_Show* Popup_In_Place() {
    program->Popup_Show(Popup_Kind::Down_Start);
    Msg_Show* popup = program->Popup();
    EXPECT_TRUE(test::Eventually([&] { return !popup->findChild<QTimer*>("Timer1")->isActive(); }, 10000));
    return popup;
  }
  // The download progress as it shows half-way through a package.
  std::unique_ptr<Frm_Down_Tmp> Progress() {
    auto w = std::make_unique<Frm_Down_Tmp>(Ctx(), Agent(), *program);
    w->Label_Set(Msg_Text(Ctx(), msg::desc21));
    w->Title_Set(Msg_Text(Ctx(), msg::desc1) + " : QD-2080, " + Msg_Text(Ctx(), msg::desc69) + " 9.01");
    w->Down_Pro_Set(Msg_Text(Ctx(), msg::desc23) + " ( 1 / 2 => 2.29 MB )");
    w->Close_Caption_Set(Msg_Text(Ctx(), msg::butt6));
    w->Percent_Set("42 %");
    w->Down_Size_Set("2.0 MB / 4.86 MB");
    w->Progress_Set(42, 100);
    w->Bar_Visible_Set(true);
    w->Show();
    return w;
  }
};

// One window as the program opens it, and the pictures under its close mark: the overlay
// (at 4,4) under the skin "plus", the background under "def" unless the overlay stays.
struct Window_Case {
  const char* name;
  QSize size;
  const char* background;
  const char* over_close;  // at (4,4); nullptr: the background itself
  bool overlay_follows_skin;
  std::function<std::unique_ptr<Skin_Window>()> open;
};

TEST_F(ScaleTest, TheScreenIsAtRatioTwo) {
  ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
  EXPECT_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), kRatio);
  EXPECT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 1280, 800));
}

// Every window: its logical size, twice the pixels when drawn, every picture at ratio 2, the
// close mark as the 2x picture under it has it (a 1x picture enlarged would not match), its
// region the 1x picture's, and its place on the screen.
TEST_F(ScaleTest, EveryWindowIsDrawnSharpFromThe2xPictures) {
  const QSize wide(627, 383), small(500, 327);
  std::vector<Window_Case> cases = {
      {"msgShow",
       {450, 122},
       skin::kTrayBox,
       nullptr,
       false,
       [&] { return std::unique_ptr<Skin_Window>(Popup_In_Place()); }},
      {"frmDown", wide, skin::kDownBack, skin::kConPlus, true,
       [&] {
         Entries_Set("download", "0");
         program->Agent_Program::Open_Download();
         Frm_Down* w = program->Download_Window();
         if (!w) return std::unique_ptr<Skin_Window>();
         w->Timer1().stop();
         w->Timer1_Tick();
         return std::unique_ptr<Skin_Window>(program->Download_Window());
       }},
      {"frmDownTmp", small, skin::kDownload, skin::kDownPlus, true, [&] { return Progress(); }},
      {"frmUpdate_Start", wide, skin::kInssBack, skin::kInssTop, true,
       [&] {
         Entries_Set("download", "1");
         program->Agent_Program::Open_Install();
         Frm_Update_Start* w = program->Install_Window();
         if (!w) return std::unique_ptr<Skin_Window>();
         w->Timer1().stop();
         return std::unique_ptr<Skin_Window>(w);
       }},
      {"frmUpdate_Detail", wide, skin::kDownBack, skin::kConPlus, true,
       [&] {
         Entries_Set("download", "1");
         auto w = std::make_unique<Frm_Update_Detail>(Ctx(), Agent(), *program);
         w->Timer1().stop();
         w->Timer1_Tick();
         return w;
       }},
      {"frmMsgShow", small, skin::kDownload, skin::kDownPlus, true,
       [&] {
         return std::make_unique<Frm_Msg_Show>(Ctx(), Drive_Question{1, 2, "QD-2080"});
       }},
      {"frmUpdating", wide, skin::kInsBack, skin::kConPlus, true,
       [&] {
         Entries_Set("download", "1");
         auto w = std::make_unique<Frm_Updating>(Ctx(), Agent(), *program, program->Context().drives);
         w->Timer1().stop();
         Updating_Texts_Set(Ctx(), *w);
         w->findChild<QLabel*>("Label3")->setText(QString::fromStdString(
             Msg_Text(Ctx(), msg::desc1) + " : QD-2080, " + Msg_Text(Ctx(), msg::desc69) + " 9.01"));
         w->Animation_Step();
         w->Animation_Step();
         return w;
       }},
      {"frmUpdate_End", wide, skin::kInssBack, skin::kInssTop, true,
       [&] {
         Entries_Set("runsetup", "1");
         Entries_Set("setupresult", "OK");
         auto w = std::make_unique<Frm_Update_End>(Ctx(), Agent(), *program, 2);
         w->Timer1().stop();
         w->Show_Summary();
         return w;
       }},
      {"frmInsCont", wide, skin::kConBack, skin::kConPlus, true,
       [&] {
         auto w = std::make_unique<Frm_Ins_Cont>(Ctx());
         w->Timer1().stop();
         w->Page_Show();
         return w;
       }},
      {"frmInfo",
       {500, 141},
       skin::kInfoBack,
       skin::kInfoPlus,
       true,
       [&] { return std::make_unique<Frm_Info>(Ctx(), program->Context().drives); }},
      {"pellix_frmMain", small, skin::kAutoBack, skin::kDownPlus, false,
       [&] {
         auto w = std::make_unique<Frm_Main>(Ctx(), *program);
         w->Version_Set(Msg_Text(Ctx(), msg::desc85) + " 1.0.2");
         w->Log_Set(" " + Msg_Text(Ctx(), msg::desc20));
         w->Down_Pro_Set(Msg_Text(Ctx(), msg::desc45) + " ( 1 / 2 => 68.4KB )");
         w->Bar_Visible_Set(true);
         w->Progress_Set(45000, 70014);
         return w;
       }},
      {"norrid_frmMain", wide, skin::kUserBack, skin::kConPlus, false,
       [&] {
         auto w = std::make_unique<Consent_Window>(Ctx(), [](const std::string&) {});
         w->Timer1().stop();
         w->Notice_Show();
         return w;
       }},
  };
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  for (const char* look : {"plus", "def"}) {
    Ctx().Skin_Set(look);
    const bool plus = std::string_view(look) == "plus";
    for (const Window_Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " " + look);
      std::unique_ptr<Skin_Window> w = c.open();
      ASSERT_NE(w, nullptr);
      EXPECT_EQ(w->size(), c.size);
      const QImage shot = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
      if (plus) {
        EXPECT_TRUE(test::Picture_Saved(shot, c.size * kRatio, std::string(c.name) + "_at_2x"));
      }

      for (QLabel* label : w->findChildren<QLabel*>()) {
        if (label->pixmap().isNull()) continue;
        SCOPED_TRACE(label->objectName().toStdString());
        EXPECT_EQ(label->pixmap().devicePixelRatio(), kRatio);
        // A picture is placed by its logical size: its label is never larger.
        if (label->isVisibleTo(w.get())) {
          const QSize logical = label->pixmap().deviceIndependentSize().toSize();
          EXPECT_LE(label->width(), logical.width());
          EXPECT_LE(label->height(), logical.height());
        }
        // A button face is fitted to its button in device pixels.
        if (label->objectName().endsWith("_face")) {
          EXPECT_EQ(label->pixmap().size(), label->size() * kRatio);
        }
      }

      QLabel* close = w->findChild<QLabel*>("img_Exit");
      if (!close) close = w->findChild<QLabel*>("ImgExit");
      ASSERT_NE(close, nullptr);
      const bool overlaid = c.over_close && (plus || !c.overlay_follows_skin);
      const QPoint at = overlaid ? QPoint(skin::kPlusLeft, skin::kPlusTop) : QPoint();
      const QImage under = Picture_File(overlaid ? c.over_close : c.background, kRatio);
      EXPECT_EQ(shot.copy(Pixels(close->geometry())), under.copy(Pixels(close->geometry().translated(-at))));

      EXPECT_EQ(w->mask(),
                Region_From(Picture_File(c.background, 1), kKeyColour, c.size.width(), c.size.height()));
      EXPECT_TRUE(area.contains(w->geometry())) << w->x() << "," << w->y();
    }
  }
}

// The list's tick boxes take their marks from a style sheet, which finds the 2x marks by name:
// the ticked mark shows pixel for pixel as the 2x file has it, laid on the list's white.
TEST_F(ScaleTest, ListTickBoxesShowThe2xMarks) {
  program->Agent_Program::Open_Download();
  std::unique_ptr<Frm_Down> w(program->Download_Window());
  ASSERT_NE(w, nullptr);
  w->Timer1().stop();
  w->Timer1_Tick();
  QWidget* tick = w->findChild<QWidget*>("Check1(0)");
  ASSERT_NE(tick, nullptr);
  const QImage shot = tick->grab().toImage().convertToFormat(QImage::Format_RGB32);
  QImage file(QString::fromStdString(Skin_Picture_Path(Ctx(), skin::Name_2x(skin::kCheckOn))));
  file.setDevicePixelRatio(1);  // laid pixel for pixel
  QImage whole(file.size(), QImage::Format_RGB32);
  whole.fill(Qt::white);
  QPainter(&whole).drawImage(QPoint(), file.convertToFormat(QImage::Format_ARGB32));
  // The style draws the box a little left of the check box, which cuts it there.
  const QImage mark = whole.copy(4, 0, whole.width() - 4, whole.height());
  auto close = [](QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 &&
           std::abs(qBlue(a) - qBlue(b)) <= 2;
  };
  auto shown_at = [&](int x0, int y0) {
    for (int y = 0; y < mark.height(); ++y)
      for (int x = 0; x < mark.width(); ++x)
        if (!close(shot.pixel(x0 + x, y0 + y), mark.pixel(x, y))) return false;
    return true;
  };
  bool shown = false;
  for (int y = 0; y + mark.height() <= shot.height() && !shown; ++y)
    for (int x = 0; x + mark.width() <= shot.width() && !shown; ++x) shown = shown_at(x, y);
  EXPECT_TRUE(shown);
}

// The tray's icons come through Qt's icon, which takes the @2x icon file in by itself: at ratio
// 2 a size the tray asks for comes as drawn at twice that size (22 as 44 pixels, which only
// the 2x file holds).
TEST_F(ScaleTest, TrayIconsComeFromThe2xIconFile) {
  for (const char* file : {skin::kTrayIdle, skin::kTrayBusy, skin::kTrayOffline}) {
    SCOPED_TRACE(file);
    const QIcon icon(QString::fromStdString(Skin_Picture_Path(Ctx(), file)));
    const QPixmap shown = icon.pixmap(QSize(22, 22), kRatio);
    QImageReader reader(QString::fromStdString(Skin_Picture_Path(Ctx(), skin::Name_2x(file))));
    QImage drawn;
    for (int i = 0; i < reader.imageCount() && drawn.width() != 44; ++i) {
      reader.jumpToImage(i);
      drawn = reader.read();
    }
    ASSERT_EQ(drawn.size(), QSize(44, 44));
    EXPECT_EQ(shown.toImage().convertToFormat(QImage::Format_ARGB32),
              drawn.convertToFormat(QImage::Format_ARGB32));
  }
}

// The hand keeps its hot spot at the finger's tip in logical pixels, drawn from the 2x hand.
TEST_F(ScaleTest, TheHandCursorIsThe2xHand) {
  Frm_Info w(Ctx(), program->Context().drives);
  const QCursor& hand = w.Hand_Cursor();
  EXPECT_EQ(hand.pixmap().devicePixelRatio(), kRatio);
  EXPECT_EQ(hand.pixmap().toImage().convertToFormat(QImage::Format_ARGB32),
            QImage(QString::fromStdString(Skin_Picture_Path(Ctx(), skin::Name_2x(skin::kHandCursor))))
                .convertToFormat(QImage::Format_ARGB32));
  EXPECT_EQ(hand.hotSpot(), QPoint(skin::kHandHotX, skin::kHandHotY));
}

// The popup slides up to the lower right of the usable screen and the download progress sits
// in that corner: both inside it, in logical pixels, as at 1x.
// A window's saved picture at 2x: twice the pixels, its corners cut where the region cuts
// them and everything inside kept.
TEST_F(ScaleTest, TheSavedPictureKeepsTheWholeWindow) {
  ::setenv("QUELTA_SCREENSHOT_DIR", box.Path("").c_str(), 1);
  Frm_Info w(Ctx(), program->Context().drives);
  w.show();
  w.Snapshot();
  ::unsetenv("QUELTA_SCREENSHOT_DIR");
  const QImage saved(QString::fromStdString(box.Path("frmInfo.png")));
  ASSERT_EQ(saved.size(), w.size() * 2);
  EXPECT_EQ(qAlpha(saved.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(saved.pixel(saved.width() / 2, saved.height() / 2)), 255);
  EXPECT_EQ(qAlpha(saved.pixel(saved.width() - 20, saved.height() - 20)), 255);
}

TEST_F(ScaleTest, PopupAndProgressSitInsideTheUsableScreen) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  Msg_Show* popup = Popup_In_Place();
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(area.contains(popup->frameGeometry()));
  EXPECT_EQ(popup->geometry().right(), area.right() - 8);
  EXPECT_EQ(popup->geometry().bottom(), area.bottom() - 8);

  std::unique_ptr<Frm_Down_Tmp> progress = Progress();
  EXPECT_TRUE(progress->isVisible());
  EXPECT_TRUE(area.contains(progress->frameGeometry()));
  // In the lower right corner, a few logical pixels from the edges.
  EXPECT_GT(progress->geometry().left(), area.center().x());
  EXPECT_GT(progress->geometry().top(), area.center().y());
  EXPECT_LT(area.right() - progress->geometry().right(), 20);
  EXPECT_LT(area.bottom() - progress->geometry().bottom(), 20);
}

}  // namespace
}  // namespace quelta

// The screen: 1280 x 800 logical pixels at a device pixel ratio of 2, as a high-resolution
// laptop screen gives. By default Qt scales a screen of 2560 x 1600 pixels by
// QT_SCALE_FACTOR=2; with QUELTA_SCALE_BY=screen the screen itself reports the ratio. Both are
// set before the application reads them.
int main(int argc, char** argv) {
  const bool by_screen = qgetenv("QUELTA_SCALE_BY") == "screen";
  QTemporaryDir dir;
  const QString config = dir.filePath("screen.json");
  QFile file(config);
  const QByteArray screen = by_screen ? R"({"name": "high", "width": 1280, "height": 800, "dpr": 2})"
                                      : R"({"name": "high", "width": 2560, "height": 1600})";
  if (!file.open(QIODevice::WriteOnly) || file.write(R"({"screens": [)" + screen + "]}") < 0) return 1;
  file.close();
  qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
  if (by_screen)
    qunsetenv("QT_SCALE_FACTOR");
  else
    qputenv("QT_SCALE_FACTOR", "2");
  QApplication app(argc, argv);
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
