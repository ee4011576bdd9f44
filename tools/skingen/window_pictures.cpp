// Window backgrounds and what is laid over them. Every window of one size shares the same
// header (band, close mark, body), so one overlay fits all the backgrounds it is used on.
#include <QLinearGradient>
#include <QPainterPath>
#include <functional>

#include "common/skin_pictures.h"
#include "tools/skingen/pictures.h"
#include "tools/skingen/skin_paint.h"

namespace quelta::skingen {
namespace {

using Extras = std::function<void(QPainter&)>;

// Close button places (img_Exit) by window width.
const QRect kCloseWide(596, 12, 17, 16);   // 627-pixel windows
const QRect kCloseSmall(463, 12, 17, 16);  // 500x327 windows
const QRect kCloseInfo(470, 12, 17, 16);   // frmInfo
const QRect kClosePopup(422, 10, 16, 16);  // msgShow
constexpr int kEmblemX = 36;               // title labels start at 60 pixels
constexpr int kPopupEmblemX = 24;          // the popup's title starts at 48

QImage Background(int scale, int width, int height, const QRect& close, int emblem_x, const Extras& extras) {
  QImage image = New_Picture(width, height, scale);
  QPainter p(&image);
  Smooth(p);
  Paint_Body(p, width, height);
  Paint_Band(p, width, emblem_x);
  Paint_Close_Mark(p, close);
  if (extras) extras(p);
  p.end();
  Finish_Window(image);
  return image;
}

// An opaque picture that repeats the background at `place` with something drawn over it;
// the painter works in window coordinates.
QImage Over(const QImage& background, const QRect& place, const Extras& draw) {
  QImage canvas = background.copy();
  QPainter p(&canvas);
  Smooth(p);
  p.setClipRect(place);
  draw(p);
  p.end();
  QImage out = canvas.copy(Pixels_Of(canvas, place));
  Remove_Key_Colour(out);
  return out;
}

// The "plus" ornament of the title band: gloss, disc grooves and a bright accent line.
void Band_Ornament(QPainter& p, int width, const QRect& close) {
  QLinearGradient gloss(0, 0, 0, kBandHeight / 2.0);
  gloss.setColorAt(0, QColor(255, 255, 255, 48));
  gloss.setColorAt(1, QColor(255, 255, 255, 0));
  p.fillRect(QRect(0, 0, width, kBandHeight / 2), gloss);

  p.save();
  p.setClipRect(QRect(0, 0, width, kBandHeight - 2), Qt::IntersectClip);
  QPointF groove_centre(width * 0.74, kBandHeight * 0.5);
  for (int r = 12; r < 230; r += 7) {
    int alpha = std::max(4, 26 - r / 10);
    p.setPen(QPen(QColor(255, 255, 255, alpha), 1));
    p.drawEllipse(groove_centre, r, r);
  }
  p.restore();

  QLinearGradient accent(0, 0, width, 0);
  accent.setColorAt(0, QColor(colour::kAccent.red(), colour::kAccent.green(), colour::kAccent.blue(), 30));
  accent.setColorAt(0.3, QColor(colour::kAccent.red(), colour::kAccent.green(), colour::kAccent.blue(), 230));
  accent.setColorAt(1, QColor(colour::kAccent.red(), colour::kAccent.green(), colour::kAccent.blue(), 90));
  p.fillRect(QRect(0, kBandHeight - 2, width, 2), accent);
  // The close mark stays on top of the ornament.
  Paint_Close_Mark(p, close);
}

// Below the band: a faint ribbon sweeping up to the right, well behind the headings.
void Header_Ornament(QPainter& p, int width, int bottom) {
  p.save();
  for (int i = 0; i < 3; ++i) {
    QPainterPath ribbon;
    qreal y0 = bottom - 14 - i * 8;
    ribbon.moveTo(width * 0.36, y0);
    ribbon.cubicTo(width * 0.60, y0 - 4, width * 0.78, kBandHeight + 30 - i * 6, width + 4,
                   kBandHeight + 6 + i * 4);
    // Fades in from the left so it has no visible start.
    QLinearGradient fade(width * 0.36, 0, width, 0);
    QColor teal = colour::kTeal;
    teal.setAlpha(0);
    fade.setColorAt(0, teal);
    teal.setAlpha(i == 1 ? 70 : 28);
    fade.setColorAt(0.45, teal);
    fade.setColorAt(1, teal);
    p.setPen(QPen(QBrush(fade), i == 1 ? 1.4 : 6, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(ribbon);
  }
  p.restore();
}

// The left column of the install prompt and summary under the skin "plus".
void Side_Ornament(QPainter& p, const QRect& side) {
  Disc_Style faint;
  faint.opacity = 0.18;
  faint.hole = QColor(0xdf, 0xe9, 0xef);
  faint.label_arc = true;
  Paint_Disc(p, QPointF(side.center().x(), side.bottom() - 78), 66, faint);
  QLinearGradient line(0, side.top(), 0, side.bottom());
  line.setColorAt(0, QColor(colour::kAccent.red(), colour::kAccent.green(), colour::kAccent.blue(), 200));
  line.setColorAt(1, QColor(colour::kAccent.red(), colour::kAccent.green(), colour::kAccent.blue(), 0));
  p.fillRect(QRect(side.right() - 1, side.top(), 2, side.height()), line);
}

// A disc standing on the body; its hole shows the body.
Disc_Style Body_Disc() {
  Disc_Style style;
  style.hole = QColor(0xec, 0xf1, 0xf5);
  return style;
}

void Footer_Line(QPainter& p, int width, int y) {
  p.fillRect(QRect(24, y, width - 48, 1), QColor(0xc9, 0xd5, 0xdf));
  p.fillRect(QRect(24, y + 1, width - 48, 1), QColor(255, 255, 255, 180));
}

void Add(std::vector<Picture_File>& out, const char* name, QImage image) {
  out.push_back({QString::fromLatin1(name), {std::move(image)}});
}

}  // namespace

std::vector<Picture_File> Window_Pictures(int scale) {
  std::vector<Picture_File> out;
  const int W = 627, H = 383, w = 500, h = 327;
  const QRect plus_wide(skin::kPlusLeft, skin::kPlusTop, 619, 107);
  const QRect plus_small(skin::kPlusLeft, skin::kPlusTop, 492, 107);
  const QRect plus_band_wide(skin::kPlusLeft, skin::kPlusTop, 619, 30);
  const QRect plus_band_info(skin::kPlusLeft, skin::kPlusTop, 492, 30);

  // The popup: the message starts 80 pixels from the left, the disc stands beside it.
  Add(out, skin::kTrayBox, Background(scale, 450, 122, kClosePopup, kPopupEmblemX, [](QPainter& p) {
        Paint_Disc(p, QPointF(44, 78), 24, Body_Disc());
      }));

  QImage info = Background(scale, w, 141, kCloseInfo, kEmblemX,
                           [](QPainter& p) { Paint_Disc(p, QPointF(64, 88), 30, Body_Disc()); });
  Add(out, skin::kInfoPlus,
      Over(info, plus_band_info, [&](QPainter& p) { Band_Ornament(p, w, kCloseInfo); }));
  Add(out, skin::kInfoBack, info);

  QImage download = Background(scale, w, h, kCloseSmall, kEmblemX, nullptr);
  Add(out, skin::kDownPlus, Over(download, plus_small, [&](QPainter& p) {
        Header_Ornament(p, w, plus_small.bottom());
        Band_Ornament(p, w, kCloseSmall);
      }));
  // Panels of the confirmation: a highlight behind the question, a tray behind Yes and No.
  Add(out, skin::kQuestionPanel, Over(download, QRect(40, 190, 419, 25), [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xe6, 0xf2, 0xf5));
        p.drawRoundedRect(QRectF(40, 190, 419, 25), 3, 3);
        p.fillRect(QRect(40, 192, 3, 21), colour::kTeal);
      }));
  Add(out, skin::kAnswerPanel, Over(download, QRect(140, 260, 218, 40), [](QPainter& p) {
        Paint_Panel(p, QRectF(140, 260, 218, 40), QColor(0xee, 0xf3, 0xf7), 5);
      }));
  Add(out, skin::kDownload, download);

  // The self-updater: log box and the track of the picture bar.
  Add(out, skin::kAutoBack, Background(scale, w, h, kCloseSmall, kEmblemX, [](QPainter& p) {
        Paint_Panel(p, QRectF(50, 130, 402, 93), Qt::white, 3);
        Paint_Trough(p, QRect(51, 254, 399, 9));
      }));

  // 627x383 windows: list or page boxes sit at (41,127), buttons on a row at 324.
  QImage down_back = Background(scale, W, H, kCloseWide, kEmblemX, [&](QPainter& p) {
    Paint_Panel(p, QRectF(39, 125, 548, 171), Qt::white, 3);
    Footer_Line(p, W, 314);
  });
  Add(out, skin::kConPlus, Over(down_back, plus_wide, [&](QPainter& p) {
        Header_Ornament(p, W, plus_wide.bottom());
        Band_Ornament(p, W, kCloseWide);
      }));
  Add(out, skin::kDownBack, down_back);
  Add(out, skin::kConBack, Background(scale, W, H, kCloseWide, kEmblemX, [&](QPainter& p) {
        Paint_Panel(p, QRectF(39, 125, 548, 177), Qt::white, 3);
        Footer_Line(p, W, 314);
      }));
  // The installer run: a well for the animation and the bar's track.
  Add(out, skin::kInsBack, Background(scale, W, H, kCloseWide, kEmblemX, [](QPainter& p) {
        Paint_Panel(p, QRectF(131, 180, 367, 117), QColor(0xfb, 0xfd, 0xfe), 6);
        Paint_Trough(p, QRect(64, 308, 500, 9));
      }));
  // The consent dialog: a white page for the notice, the logo lies on it.
  Add(out, skin::kUserBack, Background(scale, W, H, kCloseWide, kEmblemX, [](QPainter& p) {
        Paint_Panel(p, QRectF(42, 130, 543, 173), Qt::white, 3);
      }));

  // Install prompt and summary: a tinted left column beside the notes.
  QImage inss = Background(scale, W, H, kCloseWide, kEmblemX, [&](QPainter& p) {
    QLinearGradient side(0, kBandHeight, 0, H);
    side.setColorAt(0, QColor(0xe4, 0xee, 0xf3));
    side.setColorAt(1, QColor(0xd3, 0xe1, 0xe9));
    p.fillRect(QRect(0, kBandHeight + 2, 181, H), side);
    p.fillRect(QRect(181, kBandHeight + 2, 1, H), QColor(0xc3, 0xd1, 0xdc));
  });
  const QRect side(skin::kInssLeftLeft, skin::kInssLeftTop, 178, 334);
  Add(out, skin::kInssTop, Over(inss, plus_band_wide, [&](QPainter& p) { Band_Ornament(p, W, kCloseWide); }));
  Add(out, skin::kInssLeft, Over(inss, side, [&](QPainter& p) { Side_Ornament(p, side); }));
  Add(out, skin::kNotesPanel, Over(inss, QRect(186, 88, 403, 206), [](QPainter& p) {
        Paint_Panel(p, QRectF(186, 88, 403, 206), QColor(0xfc, 0xfd, 0xfe), 5);
      }));
  Add(out, skin::kInssBack, inss);

  // The logo lies on white list areas and on the consent page.
  QImage logo = New_Picture(92, 91, scale);
  {
    logo.fill(Qt::white);
    QPainter p(&logo);
    Smooth(p);
    Disc_Style faint;
    faint.opacity = 0.2;
    faint.hole = Qt::white;
    faint.label_arc = true;
    Paint_Disc(p, QPointF(46, 45.5), 40, faint);
  }
  Add(out, skin::kLogo, logo);

  // Page background of the history table: pale, with grooves fading in at the lower right.
  QImage page = New_Picture(544, 173, scale);
  {
    QPainter p(&page);
    Smooth(p);
    QLinearGradient fade(0, 0, 0, 173);
    fade.setColorAt(0, QColor(0xfb, 0xfc, 0xfd));
    fade.setColorAt(1, QColor(0xed, 0xf2, 0xf6));
    p.fillRect(QRect(0, 0, 544, 173), fade);
    for (int r = 40; r < 280; r += 12) {
      p.setPen(QPen(QColor(colour::kTeal.red(), colour::kTeal.green(), colour::kTeal.blue(), 14), 1));
      p.drawEllipse(QPointF(520, 196), r, r);
    }
  }
  Add(out, skin::kHistoryBack, page);
  return out;
}

}  // namespace quelta::skingen
