#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QTest>
#include <filesystem>

#include "common/messages.h"
#include "common/progress_picture.h"
#include "common/settings.h"
#include "common/skin_pictures.h"
#include "common/skin_window.h"
#include "tests/support/product.h"
#include "tests/support/sandbox.h"

namespace quelta {
namespace {

// A window of the family as the windows build themselves: background, overlay, title,
// close mark and one image button.
struct Test_Window : Skin_Window {
  explicit Test_Window(Program_Context& ctx) : Skin_Window(ctx, "frmInfo") {
    Skin_Background(skin::kInfoBack, 7500, 2115);
    overlay = Add_Overlay("img_Plus", skin::kInfoPlus, {skin::kPlusLeft, skin::kPlusTop});
    title = Add_Label("lbl_Title", Twips_Rect(900, 165, 3000, 255), 9, true, Qt::white);
    Add_Drag_Area(title);
    exit = Add_Exit(Twips_Rect(7050, 180, 255, 240), [this] { ++closed; });
    button = Add_Button("img_OK", "lbl_OK", QRect(380, 100, 84, 27), skin::kButtonFace, skin::kButtonHover,
                        [this] { ++pressed; });
    Apply_Language_Font({title, button.label});
  }
  QLabel *overlay, *title, *exit;
  Button button;
  int closed = 0, pressed = 0;
};

void Enter(QWidget* w) {
  QEnterEvent e(QPointF(2, 2), QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)));
  QApplication::sendEvent(w, &e);
}

class SkinWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(test::Install_Product(box)); }
  test::Sandbox box;
};

TEST_F(SkinWindowTest, SizeRegionAndNames) {
  Test_Window w(box.Ctx());
  EXPECT_EQ(w.objectName(), "frmInfo");
  EXPECT_EQ(w.size(), QSize(500, 141));
  EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
  for (const char* name :
       {"img_Plus", "lbl_Title", "img_Exit", "img_Exit_On", "img_Exit_Plus", "Imgcur", "img_OK", "lbl_OK"})
    EXPECT_NE(w.findChild<QWidget*>(name), nullptr) << name;
  QRegion region = w.mask();
  EXPECT_FALSE(region.contains(QPoint(0, 0)));
  EXPECT_FALSE(region.contains(QPoint(499, 0)));
  EXPECT_FALSE(region.contains(QPoint(0, 140)));
  EXPECT_FALSE(region.contains(QPoint(499, 140)));
  EXPECT_TRUE(region.contains(QPoint(6, 6)));
  EXPECT_TRUE(region.contains(QPoint(250, 70)));
}

TEST(RegionTest, OnlyKeyColouredCornerPixelsAreCut) {
  QImage picture(40, 30, QImage::Format_RGB32);
  picture.fill(Qt::white);
  const QPoint keyed[] = {{0, 0}, {6, 6}, {34, 0}, {39, 29}, {0, 24}, {20, 15}, {7, 0}};
  for (QPoint p : keyed) picture.setPixel(p, kKeyColour);
  QRegion r = Region_From(picture, kKeyColour, 40, 30);
  for (QPoint p : {QPoint(0, 0), QPoint(6, 6), QPoint(34, 0), QPoint(39, 29), QPoint(0, 24)})
    EXPECT_FALSE(r.contains(p)) << p.x() << "," << p.y();
  EXPECT_TRUE(r.contains(QPoint(20, 15)));  // key colour outside the corners stays
  EXPECT_TRUE(r.contains(QPoint(7, 0)));    // just outside the 7 x 7 square
  EXPECT_EQ(Region_From(QImage(), kKeyColour, 40, 30), QRegion(0, 0, 40, 30));  // no picture: whole
}

// A 2x picture counts in logical pixels: a pixel is cut when its whole 2 x 2 block holds the
// key colour, so the region is the one its 1x picture gives.
TEST(RegionTest, A2xPictureIsCutInLogicalPixels) {
  QImage plain(40, 30, QImage::Format_RGB32), sharp(80, 60, QImage::Format_RGB32);
  plain.fill(Qt::white);
  sharp.fill(Qt::white);
  sharp.setDevicePixelRatio(2);
  for (QPoint p : {QPoint(0, 0), QPoint(1, 0), QPoint(39, 29), QPoint(34, 0), QPoint(0, 24)}) {
    plain.setPixel(p, kKeyColour);
    for (QPoint d : {QPoint(0, 0), QPoint(1, 0), QPoint(0, 1), QPoint(1, 1)})
      sharp.setPixel(p * 2 + d, kKeyColour);
  }
  sharp.setPixel(4, 4, kKeyColour);  // one pixel of the block of (2,2): not the whole block
  const QRegion r = Region_From(sharp, kKeyColour, 40, 30);
  EXPECT_EQ(r, Region_From(plain, kKeyColour, 40, 30));
  EXPECT_FALSE(r.contains(QPoint(1, 0)));
  EXPECT_FALSE(r.contains(QPoint(39, 29)));
  EXPECT_TRUE(r.contains(QPoint(2, 2)));
  EXPECT_TRUE(r.contains(QPoint(2, 0)));  // a logical pixel is never cut for its 2x neighbour
}

// Above a ratio of 1 the 2x picture comes, marked as such, at the 1x picture's logical size;
// without a 2x file, or at 1x, the 1x picture.
TEST_F(SkinWindowTest, PictureForTheDevicePixelRatio) {
  const QImage plain(QString::fromStdString(Skin_Picture_Path(box.Ctx(), skin::kButtonFace)));
  const QImage sharp(QString::fromStdString(Skin_Picture_Path(box.Ctx(), skin::Name_2x(skin::kButtonFace))));
  ASSERT_EQ(sharp.size(), plain.size() * 2);
  struct Case {
    qreal ratio;
    bool two_x_file;
    qreal loaded_ratio;
  };
  const Case cases[] = {{1, true, 1}, {1.5, true, 2}, {2, true, 2}, {3, true, 2}, {2, false, 1}};
  const std::string two_x = Skin_Picture_Path(box.Ctx(), skin::Name_2x(skin::kButtonFace));
  const std::string kept = box.Path("kept.png");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ratio << (c.two_x_file ? " with" : " without") << " 2x file");
    if (!c.two_x_file) std::filesystem::rename(two_x, kept);
    const QPixmap picture = Skin_Picture(box.Ctx(), skin::kButtonFace, c.ratio);
    if (!c.two_x_file) std::filesystem::rename(kept, two_x);
    EXPECT_EQ(picture.devicePixelRatio(), c.loaded_ratio);
    EXPECT_EQ(picture.deviceIndependentSize().toSize(), plain.size());
    EXPECT_EQ(picture.toImage().convertToFormat(QImage::Format_ARGB32),
              (c.loaded_ratio == 2 ? sharp : plain).convertToFormat(QImage::Format_ARGB32));
  }
  // The program's windows on this screen, at ratio 1: the 1x pictures.
  EXPECT_EQ(Skin_Picture(box.Ctx(), skin::kButtonFace).devicePixelRatio(), 1);
}

TEST_F(SkinWindowTest, SkinChoiceDecidesOverlayAndCloseHover) {
  struct Case {
    const char* choice;
    bool overlay;
    const char* hover;
  };
  const Case cases[] = {
      {"", true, skin::kExitOnPlus}, {"plus", true, skin::kExitOnPlus}, {"DEF", false, skin::kExitOnDef}};
  for (const auto& c : cases) {
    box.Ctx().Skin_Set(c.choice);
    Test_Window w(box.Ctx());
    EXPECT_EQ(!w.overlay->pixmap().isNull(), c.overlay) << c.choice;
    EXPECT_TRUE(w.exit->pixmap().isNull());
    Enter(w.exit);
    EXPECT_EQ(w.exit->pixmap().toImage(), Skin_Picture(box.Ctx(), c.hover).toImage()) << c.choice;
    QMouseEvent move(QEvent::MouseMove, QPointF(200, 100), QPointF(200, 100), Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(&w, &move);  // over the background: the mark goes dark
    EXPECT_TRUE(w.exit->pixmap().isNull()) << c.choice;
  }
}

TEST_F(SkinWindowTest, ButtonsLightUpAndAct) {
  Test_Window w(box.Ctx());
  w.show();
  EXPECT_TRUE(w.button.image->pixmap().isNull());
  Enter(w.button.label);  // the label lights its image
  EXPECT_FALSE(w.button.image->pixmap().isNull());
  EXPECT_EQ(w.button.image->cursor().shape(), w.Hand_Cursor().shape());
  QTest::mouseClick(w.button.label, Qt::LeftButton);
  QTest::mouseClick(w.button.image, Qt::LeftButton);
  QTest::mouseClick(w.exit, Qt::LeftButton);
  EXPECT_EQ(w.pressed, 2);
  EXPECT_EQ(w.closed, 1);
}

TEST_F(SkinWindowTest, DraggedByTitleNotByButtons) {
  Test_Window w(box.Ctx());
  w.move(100, 100);
  w.show();
  QTest::mousePress(w.title, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseMove(w.title, QPoint(35, 25));
  QTest::mouseRelease(w.title, Qt::LeftButton, {}, QPoint(35, 25));
  EXPECT_EQ(w.pos(), QPoint(130, 120));
  QTest::mousePress(w.button.image, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseMove(w.button.image, QPoint(45, 45));
  QTest::mouseRelease(w.button.image, Qt::LeftButton, {}, QPoint(45, 45));
  EXPECT_EQ(w.pos(), QPoint(130, 120));
}

TEST_F(SkinWindowTest, JapaneseSwitchesTheFont) {
  box.Ctx().Lang_Code_Set("jpn");
  Test_Window jpn(box.Ctx());
  EXPECT_EQ(jpn.title->font().families().value(0), kJpnFontFamily);
  box.Ctx().Lang_Code_Set("kor");
  Test_Window kor(box.Ctx());
  EXPECT_NE(kor.title->font().families().value(0), kJpnFontFamily);
}

TEST_F(SkinWindowTest, MissingPicturesStillOpen) {
  std::filesystem::remove_all(box.Install() + "image");
  Test_Window w(box.Ctx());
  EXPECT_EQ(w.size(), QSize(500, 141));
  EXPECT_EQ(w.mask(), QRegion(0, 0, 500, 141));  // no picture, no cut corners
}

// The keyboard: Tab goes from the close mark (top) to the image button, which then shows its
// hover picture and a focus mark; Space and Return press it; Escape acts as the close mark.
TEST_F(SkinWindowTest, KeyboardReachesAndPressesEveryButton) {
  Test_Window w(box.Ctx());
  w.show();
  QApplication::setActiveWindow(&w);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  w.exit->setFocus();
  const QImage unfocused = w.button.image->grab().toImage();
  QTest::keyClick(&w, Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), w.button.image);
  EXPECT_FALSE(w.button.image->pixmap().isNull());  // lit as under the mouse
  EXPECT_NE(w.button.image->grab().toImage(), unfocused);
  QTest::keyClick(w.button.image, Qt::Key_Space);
  QTest::keyClick(w.button.image, Qt::Key_Return);
  EXPECT_EQ(w.pressed, 2);
  QTest::keyClick(&w, Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), w.exit);
  EXPECT_TRUE(w.button.image->pixmap().isNull());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_EQ(w.closed, 1);
}

// Assistive technology sees the image button and the close mark as buttons named by their
// visible caption (the close mark by the table's word for closing), and can press them; the
// window is a window.
TEST_F(SkinWindowTest, ButtonsAreNamedButtonsForAssistiveTechnology) {
  Test_Window w(box.Ctx());
  w.button.label->setText("OK");
  for (auto [widget, name] : {std::pair{static_cast<QWidget*>(w.button.image), std::string("OK")},
                              {w.exit, Msg_Text(box.Ctx(), msg::butt6)}}) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Button) << name;
    EXPECT_EQ(a->text(QAccessible::Name).toStdString(), name);
    EXPECT_TRUE(a->state().focusable) << name;
    ASSERT_NE(a->actionInterface(), nullptr);
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  }
  EXPECT_EQ(w.pressed, 1);
  EXPECT_EQ(w.closed, 1);
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&w);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->role(), QAccessible::Window);  // not the filler Qt would make of it
}

// A drawn progress bar is a progress bar with its value; a window that comes up with something
// to say carries it as its description (the alert that goes with it needs a session's
// accessibility bus, which an offscreen test has not).
TEST_F(SkinWindowTest, ProgressAndAnnouncementsReachAssistiveTechnology) {
  Test_Window w(box.Ctx());
  auto* bar = new Progress_Picture(&w);
  bar->Value_Set(42, 120);
  EXPECT_EQ(bar->width(), 120);
  w.Announce("A question");
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(bar);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::ProgressBar);
  ASSERT_NE(a->valueInterface(), nullptr);
  EXPECT_EQ(a->valueInterface()->currentValue().toInt(), 42);
  EXPECT_EQ(a->valueInterface()->maximumValue().toInt(), 100);
  EXPECT_EQ(a->text(QAccessible::Value), "42 %");
  EXPECT_EQ(w.accessibleDescription(), "A question");
}

}  // namespace
}  // namespace quelta
