/*
 * Shared drawing helpers for the skin pictures: New_Picture makes a transparent image whose
 * painter works in logical pixels, and the Paint_ functions draw the body, title band, panels,
 * trough, close mark and disc motif onto such a painter. Paint_Band and the animation both reach
 * Paint_Disc, which alone may punch real transparency through its hole. Finish_Window is the last
 * step for window backgrounds: it clears stray key colour first, then repaints the outline, so
 * pixels outside the rounded outline are the only ones left in the key colour.
 */
#include "tools/skingen/skin_paint.h"

#include <QConicalGradient>
#include <QLinearGradient>
#include <algorithm>

namespace quelta::skingen {

QImage New_Picture(int width, int height, int scale) {
  // Premultiplied ARGB is the format QPainter draws into fastest; the pixel size is the logical
  // size times the scale.
  QImage image(width * scale, height * scale, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(Qt::transparent);
  return image;
}

QRect Pixels_Of(const QImage& image, const QRect& logical) {
  const int scale = qRound(image.devicePixelRatio());
  // Scales the position and size alike: at scale 2, logical (3, 4, 10×5) becomes pixels (6, 8,
  // 20×10).
  return QRect(logical.topLeft() * scale, logical.size() * scale);
}

void Smooth(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

void Paint_Body(QPainter& p, int width, int height) {
  QLinearGradient body(0, 0, 0, height);
  body.setColorAt(0, colour::kBodyTop);
  body.setColorAt(1, colour::kBodyBottom);
  p.fillRect(QRect(0, 0, width, height), body);
}

namespace {
QColor Mix(const QColor& a, const QColor& b, qreal t) {
  // Interpolates in floating-point RGB: t 0 gives a, 1 gives b; the result is opaque whatever the
  // inputs' alpha.
  return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                          a.blueF() + (b.blueF() - a.blueF()) * t);
}
}  // namespace

void Paint_Band(QPainter& p, int width, int emblem_x) {
  QRect band(0, 0, width, kBandHeight);
  QLinearGradient across(0, 0, width, 0);
  across.setColorAt(0, colour::kBandLeft);
  across.setColorAt(1, colour::kBandRight);
  p.fillRect(band, across);
  // A little light from above keeps the band from looking flat.
  QLinearGradient shade(0, 0, 0, kBandHeight);
  shade.setColorAt(0, QColor(255, 255, 255, 22));
  shade.setColorAt(0.5, QColor(255, 255, 255, 0));
  shade.setColorAt(1, QColor(0, 0, 0, 30));
  p.fillRect(band, shade);
  // Soft edge between band and body.
  p.fillRect(QRect(0, kBandHeight, width, 1), QColor(0x9d, 0xb2, 0xc2, 150));
  p.fillRect(QRect(0, kBandHeight + 1, width, 1), QColor(0x9d, 0xb2, 0xc2, 50));

  Disc_Style emblem;
  // The hole takes the band gradient's colour at the emblem's x, so it looks open without cutting
  // through; an emblem at mid-width gets the midpoint colour.
  emblem.hole = Mix(colour::kBandLeft, colour::kBandRight, qreal(emblem_x) / width);
  Paint_Disc(p, QPointF(emblem_x, kBandHeight / 2.0), 10, emblem);
}

void Paint_Close_Mark(QPainter& p, const QRect& place) {
  QPointF c = QRectF(place).center();
  // save and restore keep the caller's pen for its later drawing.
  p.save();
  p.setPen(QPen(colour::kMark, 1.6, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(c + QPointF(-3.5, -3.5), c + QPointF(3.5, 3.5));
  p.drawLine(c + QPointF(3.5, -3.5), c + QPointF(-3.5, 3.5));
  p.restore();
}

void Paint_Panel(QPainter& p, const QRectF& rect, const QColor& fill, qreal radius) {
  // The extra pixel trimmed off the bottom leaves room for the shadow copy drawn 1 pixel lower.
  QRectF r = rect.adjusted(0.5, 0.5, -0.5, -1.5);
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x1b, 0x36, 0x52, 22));
  p.drawRoundedRect(r.translated(0, 1), radius, radius);
  p.setPen(QPen(colour::kPanelBorder, 1));
  p.setBrush(fill);
  p.drawRoundedRect(r, radius, radius);
  p.restore();
}

void Paint_Trough(QPainter& p, const QRect& bar) {
  // The trough grows 1.5 pixels on every side of the bar, so its edge shows around a bar drawn
  // inside it.
  QRectF r = QRectF(bar).adjusted(-1.5, -1.5, 1.5, 1.5);
  p.save();
  QLinearGradient inside(0, r.top(), 0, r.bottom());
  inside.setColorAt(0, QColor(0xc9, 0xd5, 0xdf));
  inside.setColorAt(1, QColor(0xe8, 0xee, 0xf3));
  p.setPen(QPen(QColor(0xa6, 0xb8, 0xc7), 1));
  p.setBrush(inside);
  p.drawRoundedRect(r, 2, 2);
  p.restore();
}

void Paint_Disc(QPainter& p, QPointF centre, qreal radius, const Disc_Style& style) {
  p.save();
  // Opacity applies to everything the disc draws, and restore resets it afterwards.
  p.setOpacity(style.opacity);
  QConicalGradient sheen(centre, style.sheen_deg);
  const std::pair<qreal, QColor> stops[] = {
      {0.00, QColor(0xd6, 0xe1, 0xea)}, {0.10, QColor(0xf8, 0xfb, 0xfc)}, {0.20, QColor(0x97, 0xd3, 0xda)},
      {0.32, QColor(0xdc, 0xe4, 0xec)}, {0.47, QColor(0xc4, 0xc9, 0xe6)}, {0.60, QColor(0xf5, 0xf7, 0xfa)},
      {0.72, QColor(0xa3, 0xd9, 0xcd)}, {0.86, QColor(0xdc, 0xe5, 0xed)}, {1.00, QColor(0xd6, 0xe1, 0xea)}};
  for (const auto& [at, c] : stops) sheen.setColorAt(at, c);
  // Line widths grow with the radius but keep a floor: radius 46 gives an outer rim of about 3.8,
  // radius 10 the 0.8 floor.
  p.setPen(QPen(QColor(0x4a, 0x64, 0x7c), std::max(0.8, radius / 12)));
  p.setBrush(sheen);
  p.drawEllipse(centre, radius, radius);

  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(255, 255, 255, 120), std::max(0.6, radius / 22)));
  p.drawEllipse(centre, radius * 0.86, radius * 0.86);
  if (style.label_arc) {
    qreal r = radius * 0.66;
    p.setPen(QPen(QColor(colour::kTeal.red(), colour::kTeal.green(), colour::kTeal.blue(), 200),
                  radius * 0.13, Qt::SolidLine, Qt::RoundCap));
    // Arc angles are in sixteenths of a degree: a 75° arc starting at the sheen angle.
    p.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), int(style.sheen_deg * 16), 75 * 16);
  }

  p.setPen(QPen(QColor(0x7d, 0x93, 0xa5), std::max(0.6, radius / 16)));
  p.setBrush(QColor(0xee, 0xf3, 0xf6));
  p.drawEllipse(centre, radius * 0.33, radius * 0.33);
  p.setPen(Qt::NoPen);
  if (style.hole.alpha() == 0) {
    // A transparent hole switches to Clear, which erases to transparent whatever was already drawn
    // under it, the hub included; restore brings back normal blending.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setBrush(Qt::black);
  } else {
    p.setBrush(style.hole);
  }
  p.drawEllipse(centre, radius * 0.13, radius * 0.13);
  p.restore();
}

bool Outside_Outline(int x, int y, int width, int height) {
  // Only the four r×r corner squares can be outside; any pixel in the middle band of either axis
  // returns false at once.
  const int r = kCornerRadius;
  int cx, cy;
  if (x < r)
    cx = r;
  else if (x >= width - r)
    cx = width - r;
  else
    return false;
  if (y < r)
    cy = r;
  else if (y >= height - r)
    cy = height - r;
  else
    return false;
  // Measured from the pixel centre to the corner circle's centre. With r 6, pixel (1, 1) gives
  // 4.5² + 4.5² = 40.5 > 36, outside; pixel (1, 2) gives 32.5, inside.
  double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
  return dx * dx + dy * dy > double(r) * r;
}

void Remove_Key_Colour(QImage& image) {
  const QRgb key = kKeyColour.rgb();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) == key) image.setPixel(x, y, qRgb(0xfe, 0x01, 0xfe));
}

void Finish_Window(QImage& image) {
  const int scale = qRound(image.devicePixelRatio());
  // Works in logical pixels, because the window's region is cut in them.
  const int w = image.width() / scale, h = image.height() / scale;
  auto outside = [&](int x, int y) {
    // Positions beyond the picture count as outside, so every edge row and column becomes border.
    return x < 0 || y < 0 || x >= w || y >= h || Outside_Outline(x, y, w, h);
  };
  // Runs first so that no drawn pixel stays in the key colour; the loop below then sets it only
  // outside the outline.
  Remove_Key_Colour(image);
  const QRgb key = kKeyColour.rgb();
  const QRgb band_border = colour::kBorderBand.rgb(), body_border = colour::kBorderBody.rgb();
  auto fill = [&](int x, int y, QRgb colour) {
    // Paints the whole scale×scale block of one logical pixel, so at 2x the border and key areas
    // keep whole logical pixels.
    for (int dy = 0; dy < scale; ++dy)
      for (int dx = 0; dx < scale; ++dx) image.setPixel(x * scale + dx, y * scale + dy, colour);
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (outside(x, y)) {
        fill(x, y, key);
      } else if (outside(x - 1, y) || outside(x + 1, y) || outside(x, y - 1) || outside(x, y + 1)) {
        fill(x, y, y < kBandHeight ? band_border : body_border);
      }
    }
  }
}

}  // namespace quelta::skingen
