// Runs the picture generator into a temporary folder and checks what it drew.
#include <gtest/gtest.h>

#include <QDir>
#include <QIcon>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <set>

#include "common/skin_pictures.h"
#include "tests/support/sandbox.h"

namespace quelta {
namespace {

namespace skin = quelta::skin;
const QRgb kKey = qRgb(255, 0, 255);

struct Outcome {
  int exit_code = -1;
  QString err;
};

Outcome Skingen(const QStringList& args) {
  QProcess process;
  process.start(QString::fromStdString(test::Bin_Dir() + "/skingen"), args);
  process.waitForFinished(60000);
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          QString::fromLocal8Bit(process.readAllStandardError())};
}

class SkingenTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<QTemporaryDir>();
    Outcome run = Skingen({dir_->filePath("image")});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
  }
  static void TearDownTestSuite() { dir_.reset(); }
  static QString Path(const char* name) { return dir_->filePath(QString("image/") + name); }
  static QImage Load(const char* name) { return QImage(Path(name)); }
  static std::unique_ptr<QTemporaryDir> dir_;
};
std::unique_ptr<QTemporaryDir> SkingenTest::dir_;

// Every picture the windows load by name: file, format and size in pixels (twips / 15).
struct Named {
  const char* name;
  const char* format;
  int width, height;
};
const Named kNamed[] = {
    {skin::kTrayBox, "bmp", 450, 122},      {skin::kInfoBack, "bmp", 500, 141},
    {skin::kDownload, "bmp", 500, 327},     {skin::kDownBack, "bmp", 627, 383},
    {skin::kInsBack, "bmp", 627, 383},      {skin::kConBack, "bmp", 627, 383},
    {skin::kInssBack, "bmp", 627, 383},     {skin::kAutoBack, "bmp", 500, 327},
    {skin::kUserBack, "bmp", 627, 383},     {skin::kInfoPlus, "bmp", 492, 30},
    {skin::kDownPlus, "bmp", 492, 107},     {skin::kConPlus, "bmp", 619, 107},
    {skin::kInssTop, "bmp", 619, 30},       {skin::kInssLeft, "bmp", 178, 334},
    {skin::kNotesPanel, "bmp", 403, 206},   {skin::kQuestionPanel, "bmp", 419, 25},
    {skin::kAnswerPanel, "bmp", 218, 40},   {skin::kLogo, "bmp", 92, 91},
    {skin::kHistoryBack, "jpeg", 544, 173}, {skin::kButtonFace, "png", 84, 27},
    {skin::kButtonHover, "png", 84, 27},    {skin::kYesNoFace, "png", 92, 27},
    {skin::kYesNoHover, "png", 92, 27},     {skin::kWideFace, "png", 134, 27},
    {skin::kWideHover, "png", 134, 27},     {skin::kStartFace, "png", 123, 27},
    {skin::kStartHover, "png", 123, 27},    {skin::kExitOnDef, "png", 17, 16},
    {skin::kExitOnPlus, "png", 17, 16},     {skin::kExitOnPopup, "png", 16, 16},
    {skin::kSkinSwitch, "png", 16, 16},     {skin::kCheckOn, "png", 13, 13},
    {skin::kCheckOff, "png", 13, 13},       {skin::kOptionOn, "png", 12, 12},
    {skin::kOptionOff, "png", 12, 12},      {skin::kNoteHead, "png", 400, 16},
    {skin::kHandCursor, "png", 32, 32},     {skin::kProgressBar, "png", 500, 9},
};
const char* const kBackgrounds[] = {skin::kTrayBox,  skin::kInfoBack, skin::kDownload,
                                    skin::kDownBack, skin::kInsBack,  skin::kConBack,
                                    skin::kInssBack, skin::kAutoBack, skin::kUserBack};
const char* const kTrayIcons[2][3] = {{skin::kTrayIdle, skin::kTrayBusy, skin::kTrayOffline},
                                      {skin::kTrayIdle9x, skin::kTrayBusy9x, skin::kTrayOffline9x}};

// The sixteen standard colours (the key colour left out).
const std::set<QRgb> kSixteen = {
    qRgb(0, 0, 0),     qRgb(128, 0, 0),   qRgb(0, 128, 0),     qRgb(128, 128, 0),   qRgb(0, 0, 128),
    qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192), qRgb(128, 128, 128), qRgb(255, 0, 0),
    qRgb(0, 255, 0),   qRgb(255, 255, 0), qRgb(0, 0, 255),     qRgb(0, 255, 255),   qRgb(255, 255, 255)};

bool In_Corner(int x, int y, int w, int h) { return (x < 7 || x >= w - 7) && (y < 7 || y >= h - 7); }

// The entry of that size in an icon file; null when missing.
QImage Icon_Entry(const QString& path, int size) {
  QImageReader reader(path);
  for (int i = 0; i < std::max(1, reader.imageCount()); ++i) {
    reader.jumpToImage(i);
    QImage image = reader.read();
    if (image.width() == size && image.height() == size) return image.convertToFormat(QImage::Format_ARGB32);
  }
  return {};
}

TEST_F(SkingenTest, EveryNamedPictureHasItsFormatAndSize) {
  for (const Named& n : kNamed) {
    SCOPED_TRACE(n.name);
    QImageReader reader(Path(n.name));
    ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
    EXPECT_EQ(reader.format().toStdString(), n.format);
    QImage image = reader.read();
    EXPECT_EQ(image.size(), QSize(n.width, n.height));
  }
  for (int i = 0; i < skin::kAnimFrameCount; ++i) {
    SCOPED_TRACE(skin::kAnimFrames[i]);
    EXPECT_EQ(Load(skin::kAnimFrames[i]).size(), QSize(357, 108));
  }
}

TEST_F(SkingenTest, BackgroundsHoldTheKeyColourOnlyInTheRoundedCorners) {
  for (const char* name : kBackgrounds) {
    SCOPED_TRACE(name);
    const QImage image = Load(name);
    const int w = image.width(), h = image.height();
    ASSERT_GT(w, 14);
    const QPoint outer[] = {{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}};
    const QPoint inner[] = {{6, 6}, {w - 7, 6}, {6, h - 7}, {w - 7, h - 7}};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(image.pixel(outer[i]), kKey) << "corner " << i;
      EXPECT_NE(image.pixel(inner[i]), kKey) << "corner " << i;
    }
    int stray = 0, asymmetric = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool key = image.pixel(x, y) == kKey;
        if (!In_Corner(x, y, w, h)) {
          stray += key;
        } else if (key != (image.pixel(w - 1 - x, y) == kKey) || key != (image.pixel(x, h - 1 - y) == kKey)) {
          ++asymmetric;  // the four corners are cut alike
        }
      }
    EXPECT_EQ(stray, 0);
    EXPECT_EQ(asymmetric, 0);
  }
}

TEST_F(SkingenTest, PicturesLaidOverWindowsNeverUseTheKeyColour) {
  for (const Named& n : kNamed) {
    if (std::find(std::begin(kBackgrounds), std::end(kBackgrounds), std::string_view(n.name)) !=
        std::end(kBackgrounds))
      continue;
    SCOPED_TRACE(n.name);
    const QImage image = Load(n.name).convertToFormat(QImage::Format_ARGB32);
    int key = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) key += image.pixel(x, y) == kKey;
    EXPECT_EQ(key, 0);
  }
}

// One overlay serves several backgrounds, so their headers must match, and the overlay
// must repeat them where it has no ornament.
TEST_F(SkingenTest, OverlaysFitEveryBackgroundTheyLieOn) {
  struct Fit {
    const char* overlay;
    std::vector<const char*> backgrounds;
    QPoint at;
    QRect plain;  // part of the overlay without ornament
  };
  const Fit fits[] = {
      {skin::kConPlus,
       {skin::kDownBack, skin::kConBack, skin::kInsBack, skin::kUserBack},
       {skin::kPlusLeft, skin::kPlusTop},
       QRect(0, 40, 60, 60)},
      {skin::kDownPlus,
       {skin::kDownload, skin::kAutoBack},
       {skin::kPlusLeft, skin::kPlusTop},
       QRect(0, 40, 60, 60)},
      {skin::kInssLeft, {skin::kInssBack}, {skin::kInssLeftLeft, skin::kInssLeftTop}, QRect(0, 0, 100, 100)},
  };
  for (const Fit& fit : fits) {
    SCOPED_TRACE(fit.overlay);
    const QImage overlay = Load(fit.overlay).convertToFormat(QImage::Format_RGB32);
    for (const char* name : fit.backgrounds) {
      SCOPED_TRACE(name);
      const QImage under = Load(name).convertToFormat(QImage::Format_RGB32);
      EXPECT_EQ(overlay.copy(fit.plain), under.copy(fit.plain.translated(fit.at)));
    }
  }
  // Under the overlay every background of one size is the same.
  const QImage first = Load(skin::kDownBack).copy(QRect(4, 4, 619, 107));
  for (const char* name : {skin::kConBack, skin::kInsBack, skin::kUserBack}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Load(name).copy(QRect(4, 4, 619, 107)), first);
  }
  EXPECT_EQ(Load(skin::kAutoBack).copy(QRect(4, 4, 492, 107)),
            Load(skin::kDownload).copy(QRect(4, 4, 492, 107)));
}

TEST_F(SkingenTest, TrayIconsLoadAndTellTheirStatesApart) {
  for (int set = 0; set < 2; ++set) {
    const bool classic = set == 1;
    for (int size : classic ? std::vector<int>{16, 32} : std::vector<int>{16, 22, 32}) {
      QImage seen[3];
      for (int state = 0; state < 3; ++state) {
        const char* name = kTrayIcons[set][state];
        SCOPED_TRACE(std::string(name) + " " + std::to_string(size));
        EXPECT_EQ(QImageReader(Path(name)).format(), "ico");
        seen[state] = Icon_Entry(Path(name), size);
        ASSERT_FALSE(seen[state].isNull());
        EXPECT_EQ(qAlpha(seen[state].pixel(0, size - 1)), 0) << "corner is transparent";
        EXPECT_EQ(qAlpha(seen[state].pixel(size * 14 / 32, size / 6)), 255) << "disc is opaque";
        if (classic) {
          int odd = 0;
          for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
              QRgb c = seen[state].pixel(x, y);
              odd += !(qAlpha(c) == 0 || kSixteen.count(c));
            }
          EXPECT_EQ(odd, 0) << "sixteen colours, on/off transparency";
        }
      }
      EXPECT_NE(seen[0], seen[1]);
      EXPECT_NE(seen[0], seen[2]);
      EXPECT_NE(seen[1], seen[2]);
    }
    for (const char* name : kTrayIcons[set]) {
      SCOPED_TRACE(name);
      EXPECT_FALSE(QIcon(Path(name)).pixmap(16, 16).isNull());
    }
  }
}

TEST_F(SkingenTest, ControlPicturesAreUsable) {
  // Buttons and hovers blend on any background: clear corners, solid middle.
  for (const char* name : {skin::kButtonFace, skin::kButtonHover, skin::kYesNoFace, skin::kYesNoHover,
                           skin::kWideFace, skin::kWideHover, skin::kStartFace, skin::kStartHover,
                           skin::kExitOnDef, skin::kExitOnPlus, skin::kExitOnPopup}) {
    SCOPED_TRACE(name);
    const QImage image = Load(name).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(image.width() / 2, image.height() / 2)), 255);
  }
  EXPECT_NE(Load(skin::kButtonFace), Load(skin::kButtonHover));
  EXPECT_NE(Load(skin::kExitOnDef), Load(skin::kExitOnPlus));
  EXPECT_NE(Load(skin::kCheckOn), Load(skin::kCheckOff));
  EXPECT_NE(Load(skin::kOptionOn), Load(skin::kOptionOff));

  // The hand's hot spot is the very tip of the finger.
  const QImage hand = Load(skin::kHandCursor).convertToFormat(QImage::Format_ARGB32);
  EXPECT_TRUE(hand.hasAlphaChannel());
  EXPECT_EQ(qAlpha(hand.pixel(skin::kHandHotX, skin::kHandHotY - 1)), 0);
  EXPECT_GT(qAlpha(hand.pixel(skin::kHandHotX, skin::kHandHotY + 1)), 200);

  // The bar is shown cut to any width: it repeats along its length.
  const QImage bar = Load(skin::kProgressBar);
  for (int x : {0, 100, 391}) EXPECT_EQ(bar.copy(x, 1, 8, 8), bar.copy(x + 8, 1, 8, 8)) << x;

  // Each animation frame moves on from the one before, and the last leads back to the first.
  for (int i = 0; i < skin::kAnimFrameCount; ++i) {
    SCOPED_TRACE(skin::kAnimFrames[i]);
    EXPECT_NE(Load(skin::kAnimFrames[i]), Load(skin::kAnimFrames[(i + 1) % skin::kAnimFrameCount]));
  }
}

TEST_F(SkingenTest, TheBuildDrawsTheSamePicturesIntoTheImageFolder) {
  const QStringList fresh = QDir(dir_->filePath("image")).entryList(QDir::Files);
  const QStringList built = QDir(QString::fromStdString(test::Image_Dir())).entryList(QDir::Files);
  EXPECT_EQ(built, fresh);
  EXPECT_EQ(fresh.size(), int(std::size(kNamed)) + skin::kAnimFrameCount + 6);
}

TEST(SkingenErrors, BadCallsFailWithAReason) {
  Outcome none = Skingen({});
  EXPECT_EQ(none.exit_code, 2);
  EXPECT_TRUE(none.err.contains("usage")) << none.err.toStdString();

  QTemporaryDir dir;
  QFile blocker(dir.filePath("file"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  Outcome blocked = Skingen({dir.filePath("file/image")});
  EXPECT_EQ(blocked.exit_code, 1);
  EXPECT_TRUE(blocked.err.contains("cannot create folder")) << blocked.err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("file/image")));
}

}  // namespace
}  // namespace quelta
