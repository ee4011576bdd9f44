// Tray icons: the disc with a badge for the state. The _9x set is worked out pixel by pixel
// in the sixteen standard colours with on/off transparency, as the older task bars show icons.
#include <QPainterPath>
#include <cmath>

#include "common/skin_pictures.h"
#include "tools/skingen/pictures.h"
#include "tools/skingen/skin_paint.h"

namespace quelta::skingen {
namespace {

enum class State { Idle, Busy, Offline };

// Everything is laid out on a 32-unit grid.
const QPointF kDisc(14.5, 14.5);
constexpr qreal kDiscRadius = 13.5;
const QPointF kBadge(23.5, 23.5);
constexpr qreal kBadgeRadius = 8.4;

struct Badge {
  QColor fill, edge, ink;
};

Badge Badge_Of(State state, bool classic) {
  switch (state) {
    case State::Idle:
      return classic ? Badge{QColor(0, 128, 0), Qt::black, Qt::white}
                     : Badge{QColor(0x2f, 0x9e, 0x5b), QColor(0x1a, 0x66, 0x39), Qt::white};
    case State::Busy:
      return classic ? Badge{QColor(255, 255, 0), Qt::black, Qt::black}
                     : Badge{QColor(0xf2, 0xa2, 0x27), QColor(0xa8, 0x69, 0x0c), Qt::white};
    case State::Offline:
      return classic ? Badge{QColor(255, 0, 0), Qt::black, Qt::white}
                     : Badge{QColor(0xd6, 0x40, 0x3a), QColor(0x8c, 0x22, 0x1e), Qt::white};
  }
  return {};
}

// The badge's sign as strokes relative to the badge centre.
struct Stroke {
  QPointF a, b;
};
std::vector<Stroke> Sign_Of(State state) {
  switch (state) {
    case State::Idle: return {{{-4, 0.3}, {-1.2, 3.1}}, {{-1.2, 3.1}, {4, -2.8}}};
    case State::Offline: return {{{-3.3, -3.3}, {3.3, 3.3}}, {{3.3, -3.3}, {-3.3, 3.3}}};
    case State::Busy: return {{{0, 0.6}, {0, -4.4}}, {{0, 0.6}, {3.6, 0.6}}};  // clock hands: checking
  }
  return {};
}

QImage Smooth_Icon(State state, int size) {
  QImage image = New_Picture(size, size, 1);
  QPainter p(&image);
  Smooth(p);
  p.scale(size / 32.0, size / 32.0);
  Disc_Style style;
  style.sheen_deg = 40;
  Paint_Disc(p, kDisc, kDiscRadius, style);
  // A firmer rim than the window emblem: the icon must hold on light and dark task bars.
  p.setPen(QPen(QColor(0x2d, 0x45, 0x5c), 1.7));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(kDisc, 13.2, 13.2);

  const Badge badge = Badge_Of(state, false);
  p.setPen(QPen(Qt::white, 1.6));
  p.setBrush(badge.fill);
  p.drawEllipse(kBadge, kBadgeRadius, kBadgeRadius);
  p.setPen(QPen(badge.edge, 1));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(kBadge, kBadgeRadius - 1, kBadgeRadius - 1);

  p.setPen(QPen(badge.ink, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  for (const Stroke& s : Sign_Of(state)) p.drawLine(kBadge + s.a, kBadge + s.b);
  return image;
}

qreal Segment_Distance(QPointF p, QPointF a, QPointF b) {
  QPointF ab = b - a, ap = p - a;
  qreal t = std::clamp(QPointF::dotProduct(ap, ab) / QPointF::dotProduct(ab, ab), 0.0, 1.0);
  QPointF d = ap - ab * t;
  return std::hypot(d.x(), d.y());
}

// Hard-edged: each pixel takes exactly one of the standard colours or stays transparent.
QImage Classic_Icon(State state, int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  const qreal unit = 32.0 / size;                 // grid units per pixel
  const qreal line = std::max(1.0, 0.75 * unit);  // half width of the sign's strokes
  const Badge badge = Badge_Of(state, true);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const QPointF u((x + 0.5) * unit, (y + 0.5) * unit);
      QColor c = Qt::transparent;
      const qreal to_badge = std::hypot(u.x() - kBadge.x(), u.y() - kBadge.y());
      const qreal to_disc = std::hypot(u.x() - kDisc.x(), u.y() - kDisc.y());
      if (to_badge <= kBadgeRadius) {
        c = badge.fill;
        if (to_badge > kBadgeRadius - unit) c = badge.edge;
        bool ink = false;
        for (const Stroke& s : Sign_Of(state))
          ink = ink || Segment_Distance(u, kBadge + s.a, kBadge + s.b) <= line;
        if (ink) c = badge.ink;
      } else if (to_disc <= kDiscRadius) {
        const qreal deg =
            std::fmod(std::atan2(-(u.y() - kDisc.y()), u.x() - kDisc.x()) * 180 / M_PI + 360, 360);
        if (to_disc > kDiscRadius - unit)
          c = Qt::black;
        else if (to_disc < 2.2)
          c = Qt::transparent;  // the centre hole
        else if (to_disc < 5.2)
          c = unit <= 1 && to_disc > 4.2 ? QColor(128, 128, 128) : Qt::white;  // the hub
        else if (to_disc < 11 && ((deg > 30 && deg < 70) || (deg > 210 && deg < 250)))
          c = QColor(0, 128, 128);  // the shine
        else
          c = QColor(192, 192, 192);
      }
      image.setPixel(x, y, c.rgba());
    }
  }
  return image;
}

// An icon file holds its sizes as separate pictures: at scale 2 each size is doubled.
Picture_File Icon_File(int scale, const char* name, State state, bool classic) {
  Picture_File file{QString::fromLatin1(name), {}};
  if (classic) {
    for (int size : {16, 32}) file.images.push_back(Classic_Icon(state, size * scale));
  } else {
    for (int size : {16, 22, 32, 48}) file.images.push_back(Smooth_Icon(state, size * scale));
  }
  return file;
}

}  // namespace

std::vector<Picture_File> Tray_Icons(int scale) {
  return {Icon_File(scale, skin::kTrayIdle, State::Idle, false),
          Icon_File(scale, skin::kTrayBusy, State::Busy, false),
          Icon_File(scale, skin::kTrayOffline, State::Offline, false),
          Icon_File(scale, skin::kTrayIdle9x, State::Idle, true),
          Icon_File(scale, skin::kTrayBusy9x, State::Busy, true),
          Icon_File(scale, skin::kTrayOffline9x, State::Offline, true)};
}

Picture_File App_Icon() { return {QStringLiteral("quelta.png"), {Smooth_Icon(State::Idle, 48)}}; }

}  // namespace quelta::skingen
