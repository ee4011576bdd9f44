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
  // The picture drawn at that scale: the 1x one, or its "@2x" twin at 2.
  static QString Path(const char* name, int scale = 1) {
    const std::string file = scale == 1 ? std::string(name) : skin::Name_2x(name);
    return dir_->filePath(QString::fromStdString("image/" + file));
  }
  static QImage Load(const char* name, int scale = 1) { return QImage(Path(name, scale)); }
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

// Both sets: every named picture at 1x and its 2x picture, with twice the pixels each way.
TEST_F(SkingenTest, EveryNamedPictureHasItsFormatAndSize) {
  for (int scale : {1, skin::kRatio2x}) {
    for (const Named& n : kNamed) {
      SCOPED_TRACE(Path(n.name, scale).toStdString());
      QImageReader reader(Path(n.name, scale));
      ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
      EXPECT_EQ(reader.format().toStdString(), n.format);
      QImage image = reader.read();
      EXPECT_EQ(image.size(), QSize(n.width, n.height) * scale);
    }
    for (int i = 0; i < skin::kAnimFrameCount; ++i) {
      SCOPED_TRACE(Path(skin::kAnimFrames[i], scale).toStdString());
      EXPECT_EQ(Load(skin::kAnimFrames[i], scale).size(), QSize(357, 108) * scale);
    }
  }
}

// The window's region is cut in logical pixels, so at 2x the key colour fills whole 2 x 2
// blocks: exactly the 1x picture's key pixels, doubled.
TEST_F(SkingenTest, BackgroundsHoldTheKeyColourOnlyInTheRoundedCorners) {
  for (const char* name : kBackgrounds) {
    const QImage plain = Load(name);
    for (int scale : {1, skin::kRatio2x}) {
      SCOPED_TRACE(Path(name, scale).toStdString());
      const QImage image = Load(name, scale);
      const int w = image.width(), h = image.height();
      ASSERT_EQ(image.size(), plain.size() * scale);
      const int s = scale;
      const QPoint outer[] = {{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}};
      const QPoint inner[] = {{6 * s, 6 * s}, {w - 7 * s, 6 * s}, {6 * s, h - 7 * s}, {w - 7 * s, h - 7 * s}};
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(image.pixel(outer[i]), kKey) << "corner " << i;
        EXPECT_NE(image.pixel(inner[i]), kKey) << "corner " << i;
      }
      int stray = 0, asymmetric = 0, unlike_1x = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const bool key = image.pixel(x, y) == kKey;
          unlike_1x += key != (plain.pixel(x / s, y / s) == kKey);
          if (!In_Corner(x / s, y / s, w / s, h / s)) {
            stray += key;
          } else if (key != (image.pixel(w - 1 - x, y) == kKey) ||
                     key != (image.pixel(x, h - 1 - y) == kKey)) {
            ++asymmetric;  // the four corners are cut alike
          }
        }
      EXPECT_EQ(stray, 0);
      EXPECT_EQ(asymmetric, 0);
      EXPECT_EQ(unlike_1x, 0);
    }
  }
}

TEST_F(SkingenTest, PicturesLaidOverWindowsNeverUseTheKeyColour) {
  for (const Named& n : kNamed) {
    if (std::find(std::begin(kBackgrounds), std::end(kBackgrounds), std::string_view(n.name)) !=
        std::end(kBackgrounds))
      continue;
    for (int scale : {1, skin::kRatio2x}) {
      SCOPED_TRACE(Path(n.name, scale).toStdString());
      const QImage image = Load(n.name, scale).convertToFormat(QImage::Format_ARGB32);
      int key = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) key += image.pixel(x, y) == kKey;
      EXPECT_EQ(key, 0);
    }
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
  for (int s : {1, skin::kRatio2x}) {
    SCOPED_TRACE(s);
    auto pixels = [s](const QRect& logical) { return QRect(logical.topLeft() * s, logical.size() * s); };
    for (const Fit& fit : fits) {
      SCOPED_TRACE(fit.overlay);
      const QImage overlay = Load(fit.overlay, s).convertToFormat(QImage::Format_RGB32);
      for (const char* name : fit.backgrounds) {
        SCOPED_TRACE(name);
        const QImage under = Load(name, s).convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(overlay.copy(pixels(fit.plain)), under.copy(pixels(fit.plain.translated(fit.at))));
      }
    }
    // Under the overlay every background of one size is the same.
    const QImage first = Load(skin::kDownBack, s).copy(pixels(QRect(4, 4, 619, 107)));
    for (const char* name : {skin::kConBack, skin::kInsBack, skin::kUserBack}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(Load(name, s).copy(pixels(QRect(4, 4, 619, 107))), first);
    }
    EXPECT_EQ(Load(skin::kAutoBack, s).copy(pixels(QRect(4, 4, 492, 107))),
              Load(skin::kDownload, s).copy(pixels(QRect(4, 4, 492, 107))));
  }
}

// At 2x an icon file holds every size doubled, each drawn at that size.
TEST_F(SkingenTest, TrayIconsLoadAndTellTheirStatesApart) {
  for (int set = 0; set < 2; ++set) {
    const bool classic = set == 1;
    for (auto [size, scale] :
         classic ? std::vector<std::pair<int, int>>{{16, 1}, {32, 1}, {32, 2}, {64, 2}}
                 : std::vector<std::pair<int, int>>{{16, 1}, {22, 1}, {32, 1}, {44, 2}, {96, 2}}) {
      QImage seen[3];
      for (int state = 0; state < 3; ++state) {
        const char* name = kTrayIcons[set][state];
        SCOPED_TRACE(Path(name, scale).toStdString() + " " + std::to_string(size));
        EXPECT_EQ(QImageReader(Path(name, scale)).format(), "ico");
        seen[state] = Icon_Entry(Path(name, scale), size);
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
  for (int s : {1, skin::kRatio2x}) {
    SCOPED_TRACE(s);
    // Buttons and hovers blend on any background: clear corners, solid middle.
    for (const char* name : {skin::kButtonFace, skin::kButtonHover, skin::kYesNoFace, skin::kYesNoHover,
                             skin::kWideFace, skin::kWideHover, skin::kStartFace, skin::kStartHover,
                             skin::kExitOnDef, skin::kExitOnPlus, skin::kExitOnPopup}) {
      SCOPED_TRACE(name);
      const QImage image = Load(name, s).convertToFormat(QImage::Format_ARGB32);
      EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
      EXPECT_EQ(qAlpha(image.pixel(image.width() / 2, image.height() / 2)), 255);
    }
    EXPECT_NE(Load(skin::kButtonFace, s), Load(skin::kButtonHover, s));
    EXPECT_NE(Load(skin::kExitOnDef, s), Load(skin::kExitOnPlus, s));
    EXPECT_NE(Load(skin::kCheckOn, s), Load(skin::kCheckOff, s));
    EXPECT_NE(Load(skin::kOptionOn, s), Load(skin::kOptionOff, s));

    // The hand's hot spot (in logical pixels) is the very tip of the finger.
    const QImage hand = Load(skin::kHandCursor, s).convertToFormat(QImage::Format_ARGB32);
    EXPECT_TRUE(hand.hasAlphaChannel());
    EXPECT_EQ(qAlpha(hand.pixel(skin::kHandHotX * s, skin::kHandHotY * s - 1)), 0);
    EXPECT_GT(qAlpha(hand.pixel(skin::kHandHotX * s, (skin::kHandHotY + 1) * s)), 200);

    // The bar is shown cut to any width: it repeats along its length, every 8 logical pixels.
    const QImage bar = Load(skin::kProgressBar, s);
    for (int x : {0, 100, 391})
      EXPECT_EQ(bar.copy(x * s, s, 8 * s, 8 * s), bar.copy((x + 8) * s, s, 8 * s, 8 * s)) << x;

    // Each animation frame moves on from the one before, and the last leads back to the first.
    for (int i = 0; i < skin::kAnimFrameCount; ++i) {
      SCOPED_TRACE(skin::kAnimFrames[i]);
      EXPECT_NE(Load(skin::kAnimFrames[i], s), Load(skin::kAnimFrames[(i + 1) % skin::kAnimFrameCount], s));
    }
  }
}

// The sizes of every picture a file holds (several in an icon file).
std::vector<QSize> Sizes(const QString& path) {
  QImageReader reader(path);
  std::vector<QSize> sizes;
  for (int i = 0; i < std::max(1, reader.imageCount()); ++i) {
    reader.jumpToImage(i);
    sizes.push_back(reader.read().size());
  }
  return sizes;
}

// Whatever the folder holds, named here or not, has its 2x picture in the same format with
// twice the pixels each way (an icon file every size doubled), and no 2x picture stands alone.
TEST_F(SkingenTest, EveryPictureHasA2xPictureOfTwiceItsSize) {
  const QDir folder(dir_->filePath("image"));
  const QStringList files = folder.entryList(QDir::Files);
  int plain = 0;
  for (const QString& file : files) {
    if (file.contains("@2x")) {
      EXPECT_TRUE(files.contains(QString(file).remove("@2x"))) << file.toStdString();
      continue;
    }
    ++plain;
    const QString twice = QString::fromStdString(skin::Name_2x(file.toStdString()));
    SCOPED_TRACE(twice.toStdString());
    ASSERT_TRUE(files.contains(twice));
    EXPECT_EQ(QImageReader(folder.filePath(twice)).format(), QImageReader(folder.filePath(file)).format());
    std::vector<QSize> doubled = Sizes(folder.filePath(file));
    for (QSize& size : doubled) size *= skin::kRatio2x;
    EXPECT_EQ(Sizes(folder.filePath(twice)), doubled);
  }
  EXPECT_GT(plain, 0);
  EXPECT_EQ(2 * plain, files.size());
}

// A 2x picture shows what its 1x picture shows, drawn at its own size rather than enlarged:
// each 2 x 2 block averages to the 1x pixel but for antialiasing, and its edges and
// gradients give blocks of unlike pixels, which a 1x picture doubled pixel for pixel has not.
TEST_F(SkingenTest, A2xPictureIsTheSamePictureDrawnAtItsSize) {
  std::vector<const char*> names;
  for (const Named& n : kNamed) names.push_back(n.name);
  for (const char* frame : skin::kAnimFrames) names.push_back(frame);
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const QImage one = Load(name).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage two = Load(name, 2).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(two.size(), one.size() * 2);
    double off = 0;
    int uneven = 0;
    for (int y = 0; y < one.height(); ++y)
      for (int x = 0; x < one.width(); ++x) {
        const QRgb block[] = {two.pixel(2 * x, 2 * y), two.pixel(2 * x + 1, 2 * y),
                              two.pixel(2 * x, 2 * y + 1), two.pixel(2 * x + 1, 2 * y + 1)};
        uneven += !std::all_of(std::begin(block), std::end(block), [&](QRgb c) { return c == block[0]; });
        const QRgb want = one.pixel(x, y);
        for (int shift : {0, 8, 16, 24}) {
          int sum = 0;
          for (QRgb c : block) sum += (c >> shift) & 0xff;
          off += std::abs(sum / 4.0 - ((want >> shift) & 0xff));
        }
      }
    // Thin antialiased edges of the small marks differ the most (about 5 of 255).
    EXPECT_LT(off / (one.width() * one.height() * 4), 8.0) << "mean difference per channel";
    // The notes' heading is a flat band with whole-pixel stripes: its blocks are even.
    if (std::string_view(name) != skin::kNoteHead) {
      EXPECT_GT(uneven, 0);
    }
  }
}

TEST_F(SkingenTest, TheBuildDrawsTheSamePicturesIntoTheImageFolder) {
  const QStringList fresh = QDir(dir_->filePath("image")).entryList(QDir::Files);
  const QStringList built = QDir(QString::fromStdString(test::Image_Dir())).entryList(QDir::Files);
  EXPECT_EQ(built, fresh);
  EXPECT_EQ(fresh.size(), 2 * (int(std::size(kNamed)) + skin::kAnimFrameCount + 6));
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
