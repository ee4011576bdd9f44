// Pictures that windows keep for their controls: button faces and hovers, close-button
// hovers, marks, the hand cursor, the progress bar and the installer run's animation.
#include <QLinearGradient>
#include <QPainterPath>
#include <QTransform>
#include <cmath>

#include "common/skin_pictures.h"
#include "tools/skingen/pictures.h"
#include "tools/skingen/skin_paint.h"

namespace quelta::skingen {
namespace {

// Face is the resting picture and Hover the one shown under the pointer; Button and the hover line
// both branch on it.
enum class Look { Face, Hover };

// A rounded button; primary buttons (Start/Install of the lists) carry a teal tint.
QImage Button(int scale, int width, int height, Look look, bool primary) {
  // All drawing below is in logical pixels; at scale 2 the painter doubles everything through the
  // image's device pixel ratio.
  QImage image = New_Picture(width, height, scale);
  QPainter p(&image);
  Smooth(p);
  // The half-pixel inset puts the 1-pixel border on pixel centres, so it stays crisp and the whole
  // rounded rectangle fits inside the picture.
  QRectF r(0.5, 0.5, width - 1, height - 1);
  QLinearGradient fill(0, 0, 0, height);
  QColor border;
  // Four fill and border sets, chosen by look and primary: ordinary face, primary face, ordinary
  // hover, primary hover; the primary hover is the deepest teal.
  if (look == Look::Face && !primary) {
    fill.setColorAt(0, QColor(0xff, 0xff, 0xff));
    fill.setColorAt(1, QColor(0xdb, 0xe4, 0xeb));
    border = QColor(0x90, 0xa6, 0xb8);
  } else if (look == Look::Face) {
    fill.setColorAt(0, QColor(0xff, 0xff, 0xff));
    fill.setColorAt(1, QColor(0xdb, 0xe6, 0xec));
    border = QColor(0x3b, 0x97, 0xa1);
  } else if (!primary) {
    fill.setColorAt(0, QColor(0xef, 0xfb, 0xfb));
    fill.setColorAt(1, QColor(0xbf, 0xe5, 0xe8));
    border = QColor(0x2a, 0x8d, 0x98);
  } else {
    fill.setColorAt(0, QColor(0xdc, 0xf6, 0xf5));
    fill.setColorAt(1, QColor(0x9f, 0xdb, 0xdf));
    border = QColor(0x1b, 0x78, 0x84);
  }
  p.setPen(QPen(border, 1));
  p.setBrush(fill);
  p.drawRoundedRect(r, 5, 5);
  // Inner highlight on the upper edge.
  p.setPen(QPen(QColor(255, 255, 255, look == Look::Hover ? 200 : 150), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 4, 4);
  // Only the primary face gets this; its hover relies on the accent line below instead.
  if (look == Look::Face && primary) {
    // The main action keeps a teal underline.
    p.setPen(Qt::NoPen);
    p.setBrush(colour::kTeal);
    // A 2.2-pixel strip inset 4 pixels from each side, sitting 4.5 pixels above the bottom edge;
    // for the 123-wide Start button it runs from x 4 to 119.
    p.drawRoundedRect(QRectF(4, height - 4.5, width - 8, 2.2), 1, 1);
  }
  if (look == Look::Hover) {
    // Hover: a bright line along the bottom, like light under the button.
    p.setPen(QPen(QColor(colour::kAccent.red(), colour::kAccent.green(), colour::kAccent.blue(), 170), 1.2));
    // Starts and ends 6 pixels in so it stays inside the rounded corners.
    p.drawLine(QPointF(6, height - 2.5), QPointF(width - 6, height - 2.5));
  }
  return image;
}

// Lit close button: a small rounded plate with the X at the same centre as the idle mark.
QImage Exit_On(int scale, int width, int height, bool strong) {
  QImage image = New_Picture(width, height, scale);
  QPainter p(&image);
  Smooth(p);
  // Inset 1.5 pixels, leaving a transparent margin around the plate.
  QRectF plate(1.5, 1.5, width - 3, height - 3);
  QLinearGradient fill(0, 0, 0, height);
  QColor ink;
  // Strong gives a red plate with a white X; otherwise a pale plate with the ink colour.
  if (strong) {
    fill.setColorAt(0, QColor(0xeb, 0x6c, 0x61));
    fill.setColorAt(1, QColor(0xc2, 0x3f, 0x37));
    p.setPen(QPen(QColor(0x8e, 0x2b, 0x25), 1));
    ink = Qt::white;
  } else {
    fill.setColorAt(0, QColor(0xf1, 0xf5, 0xf8));
    fill.setColorAt(1, QColor(0xd2, 0xdd, 0xe6));
    p.setPen(QPen(QColor(0x9c, 0xb1, 0xc2), 1));
    ink = colour::kInk;
  }
  p.setBrush(fill);
  p.drawRoundedRect(plate, 3, 3);
  // Centre of the full picture, not of the plate; with the same ±3.5 offsets as Paint_Close_Mark,
  // so the lit X lines up with the idle one when it replaces it. For a 17x16 picture the centre is
  // (8.5, 8).
  QPointF c = QRectF(0, 0, width, height).center();
  p.setPen(QPen(ink, 1.7, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(c + QPointF(-3.5, -3.5), c + QPointF(3.5, 3.5));
  p.drawLine(c + QPointF(3.5, -3.5), c + QPointF(-3.5, 3.5));
  return image;
}

// The skin switch: a two-tone circle.
QImage Skin_Switch(int scale) {
  QImage image = New_Picture(16, 16, scale);
  QPainter p(&image);
  Smooth(p);
  QRectF circle(1.5, 1.5, 13, 13);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xe6, 0xee, 0xf3));
  p.drawEllipse(circle);
  QPainterPath half;
  half.moveTo(circle.center());
  // Qt angles run counterclockwise from three o'clock: the sweep from 45° through 180° ends at
  // 225°, so the accent fills the upper-left half.
  half.arcTo(circle, 45, 180);
  half.closeSubpath();
  p.setBrush(colour::kAccent);
  p.drawPath(half);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(Qt::white, 1.2));
  p.drawEllipse(circle);
  return image;
}

// A 13x13 check box; on gives a teal box with a white tick, off an empty light box.
QImage Check_Mark(int scale, bool on) {
  QImage image = New_Picture(13, 13, scale);
  QPainter p(&image);
  Smooth(p);
  // Half-pixel inset, so the 1-pixel border lies on pixel centres inside the 13-pixel picture.
  QRectF box(0.5, 0.5, 12, 12);
  QLinearGradient fill(0, 0, 0, 13);
  if (on) {
    fill.setColorAt(0, QColor(0x2b, 0xa6, 0xb1));
    fill.setColorAt(1, QColor(0x1a, 0x7a, 0x86));
    p.setPen(QPen(QColor(0x15, 0x63, 0x6d), 1));
  } else {
    fill.setColorAt(0, Qt::white);
    fill.setColorAt(1, QColor(0xe9, 0xef, 0xf3));
    p.setPen(QPen(colour::kBorderBody, 1));
  }
  p.setBrush(fill);
  p.drawRoundedRect(box, 2.5, 2.5);
  if (on) {
    QPainterPath tick;
    tick.moveTo(3.2, 6.8);
    tick.lineTo(5.5, 9.1);
    tick.lineTo(9.9, 3.9);
    p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
  }
  return image;
}

// A 12x12 round option mark: a white circle, teal-ringed with a teal dot when on.
QImage Option_Mark(int scale, bool on) {
  QImage image = New_Picture(12, 12, scale);
  QPainter p(&image);
  Smooth(p);
  QPointF c(6, 6);
  p.setPen(QPen(on ? colour::kTeal : colour::kBorderBody, 1));
  p.setBrush(Qt::white);
  // A 5.3 radius around (6, 6) keeps the ring and its 1-pixel pen within the 12-pixel picture.
  p.drawEllipse(c, 5.3, 5.3);
  if (on) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour::kTeal);
    p.drawEllipse(c, 2.9, 2.9);
  }
  return image;
}

// Highlight behind the notes' heading: uniform along its length, so the window may cut or
// stretch it to the heading's width.
QImage Note_Head(int scale) {
  // 400 logical pixels is the longest stretch drawn; only the left 3 columns differ along its
  // length.
  QImage image = New_Picture(400, 16, scale);
  image.fill(QColor(0xfc, 0xec, 0xe8));
  QPainter p(&image);
  // No antialiasing here: every fill is a whole-pixel rectangle.
  p.fillRect(QRect(0, 0, 3, 16), QColor(0xd9, 0x53, 0x4a));
  // The bottom line begins at x 3, right of the red stripe, and runs the 397 remaining columns.
  p.fillRect(QRect(3, 15, 397, 1), QColor(0xf2, 0xc6, 0xbe));
  return image;
}

// Pointing hand, index finger up; its tip is the hot spot.
QImage Hand(int scale) {
  QPainterPath hand;
  // The outline is a union of shapes, so overlapping fingers and palm come out as one outline
  // without inner edges.
  auto add = [&](const QPainterPath& part) { hand = hand.united(part); };
  auto rounded = [](QRectF r, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
  };
  // Index finger centred on the hot spot column (5 wide, from kHandHotX − 2.5); the extra 0.55
  // lets the 1.1 outline pen's outer edge reach the hot spot row.
  const qreal tip = skin::kHandHotY + 0.55;  // the outline's outer edge lands on the hot spot row
  add(rounded(QRectF(skin::kHandHotX - 2.5, tip, 5, 17), 2.5));  // index finger
  add(rounded(QRectF(12.5, 9.5, 4.6, 10), 2.3));                 // middle
  add(rounded(QRectF(16.6, 10.5, 4.4, 9), 2.2));                 // ring
  add(rounded(QRectF(20.5, 12.0, 4.0, 8), 2.0));                 // little finger
  add(rounded(QRectF(7.5, 14, 17, 13.5), 4.5));                  // palm
  // The thumb is made lying flat with its rounded left end at the origin, so the transform below
  // turns it around that end.
  QPainterPath thumb = rounded(QRectF(0, -2.2, 10, 4.4), 2.2);
  QTransform place;
  place.translate(2.8, 13.8);
  // Qt applies the rotation before the translation: 48° clockwise on screen about the left end,
  // which then sits at (2.8, 13.8), so the thumb leans down toward the palm.
  place.rotate(48);
  add(place.map(thumb));
  // Merges the united parts into one simple outline before stroking.
  hand = hand.simplified();

  QImage image = New_Picture(32, 32, scale);
  QPainter p(&image);
  Smooth(p);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 60));
  // A faint copy one pixel down and right, drawn first, so it shows only as a shadow.
  p.drawPath(hand.translated(1, 1));
  p.setBrush(Qt::white);
  p.setPen(QPen(Qt::black, 1.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(hand);
  p.setPen(QPen(QColor(0x40, 0x40, 0x40), 0.9, Qt::SolidLine, Qt::RoundCap));
  // Creases between fingers: one at each left edge of the middle, ring and little fingers, from
  // the knuckles down.
  p.drawLine(QPointF(12.5, 13.5), QPointF(12.5, 17.5));
  p.drawLine(QPointF(16.6, 13), QPointF(16.6, 17.5));
  p.drawLine(QPointF(20.5, 14), QPointF(20.5, 17.5));
  return image;
}

// The bar: vertical gradient with soft diagonal stripes repeating every 8 pixels.
QImage Progress_Bar(int scale) {
  QImage image = New_Picture(500, 9, scale);
  QPainter p(&image);
  QLinearGradient fill(0, 0, 0, 9);
  fill.setColorAt(0, QColor(0x86, 0xe2, 0xe2));
  fill.setColorAt(0.45, QColor(0x2c, 0xaa, 0xb5));
  fill.setColorAt(1, QColor(0x19, 0x78, 0x84));
  // The gradient goes on before Smooth, so the whole-pixel fill is not antialiased; only the
  // stripes are.
  p.fillRect(QRect(0, 0, 500, 9), fill);
  Smooth(p);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 28));
  // Each stripe is a parallelogram 4 wide that leans 9 pixels right over the 9 rows; starting at
  // −9 puts the first stripe's top at x 0 to 4, so the left edge is covered, and the last stripes
  // overrun the right edge.
  for (int x = -9; x < 509; x += 8) {
    QPolygonF stripe({QPointF(x, 9), QPointF(x + 4, 9), QPointF(x + 13, 0), QPointF(x + 9, 0)});
    p.drawPolygon(stripe);
  }
  // A light top row, drawn after the stripes so they do not dim it.
  p.fillRect(QRect(0, 0, 500, 1), QColor(255, 255, 255, 70));
  return image;
}

// One frame of the installer run: a firmware chip sends packets to a turning disc.
QImage Anim_Frame(int scale, int index) {
  // Frame index 0 to kAnimFrameCount − 1 maps to a phase from 0 up to, but not reaching, 1, so the
  // last frame leads back into the first.
  const qreal phase = qreal(index) / skin::kAnimFrameCount;
  QImage image = New_Picture(357, 108, scale);
  QPainter p(&image);
  Smooth(p);

  QRectF chip(34, 30, 48, 48);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x8f, 0xa4, 0xb5));
  // Five pins on each side, 8.5 apart, starting 7 pixels in from the corner; each pin overlaps the
  // chip edge by 1 pixel so it joins the body.
  for (int i = 0; i < 5; ++i) {
    qreal at = chip.top() + 7 + i * 8.5;
    p.drawRoundedRect(QRectF(chip.left() - 6, at, 7, 3.4), 1, 1);
    p.drawRoundedRect(QRectF(chip.right() - 1, at, 7, 3.4), 1, 1);
    qreal across = chip.left() + 7 + i * 8.5;
    p.drawRoundedRect(QRectF(across, chip.top() - 6, 3.4, 7), 1, 1);
    p.drawRoundedRect(QRectF(across, chip.bottom() - 1, 3.4, 7), 1, 1);
  }
  QLinearGradient body(chip.topLeft(), chip.bottomRight());
  body.setColorAt(0, colour::kBandLeft);
  body.setColorAt(1, colour::kBandRight);
  p.setPen(QPen(colour::kBorderBand, 1));
  p.setBrush(body);
  p.drawRoundedRect(chip, 6, 6);
  p.setPen(QPen(QColor(255, 255, 255, 90), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(chip.adjusted(8, 8, -8, -8), 3, 3);
  // An up-arrow on the chip: new firmware.
  QPainterPath arrow;
  QPointF c = chip.center();
  arrow.moveTo(c + QPointF(0, -10));
  arrow.lineTo(c + QPointF(8, -1));
  arrow.lineTo(c + QPointF(3, -1));
  arrow.lineTo(c + QPointF(3, 10));
  arrow.lineTo(c + QPointF(-3, 10));
  arrow.lineTo(c + QPointF(-3, -1));
  arrow.lineTo(c + QPointF(-8, -1));
  arrow.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(colour::kAccent.red(), colour::kAccent.green(), colour::kAccent.blue(),
                    int(150 + 105 * std::abs(std::sin(phase * M_PI)))));
  p.drawPath(arrow);

  // Packets travel along the dotted path, head first with a fading tail.
  const int dots = 12;
  const qreal from = 102, to = 240;
  for (int i = 0; i < dots; ++i) {
    // u runs 0 to 1 along the row of dots from x 102 to 240.
    qreal u = qreal(i) / (dots - 1);
    qreal behind = phase - u;
    // Wraps phase − u into [0, 1): how far behind the head this dot is. At phase 0.5 the dot with
    // u ≈ 0.455 gets 0.045, glow ≈ 0.89, alpha ≈ 232; the next dot, u ≈ 0.545, wraps to 0.955 and
    // stays dim.
    behind -= std::floor(behind);
    // The glow fades linearly over the 0.4 of the cycle that trails the head, so the tail points
    // back toward the chip.
    qreal glow = behind < 0.4 ? 1.0 - behind / 0.4 : 0.0;
    QColor dot = colour::kTeal;
    dot.setAlpha(int(55 + 200 * glow));
    p.setBrush(dot);
    p.drawEllipse(QPointF(from + (to - from) * u, 54), 2.2 + 1.4 * glow, 2.2 + 1.4 * glow);
  }

  Disc_Style turning;
  // The sheen angle falls by a full 360° over the cycle; a conical gradient counts
  // counterclockwise, so the disc turns clockwise and frame 0 matches the resting 35°.
  turning.sheen_deg = 35 - 360 * phase;
  // The label arc starts at the sheen angle, so it turns with the reflection and makes the turning
  // visible.
  turning.label_arc = true;
  Paint_Disc(p, QPointF(296, 54), 46, turning);
  return image;
}

// Wraps one image as a single-picture file under the given name.
void Add(std::vector<Picture_File>& out, const char* name, QImage image) {
  out.push_back({QString::fromLatin1(name), {std::move(image)}});
}

}  // namespace

std::vector<Picture_File> Control_Pictures(int scale) {
  std::vector<Picture_File> out;
  const int s = scale;
  Add(out, skin::kButtonFace, Button(s, 84, 27, Look::Face, false));
  Add(out, skin::kButtonHover, Button(s, 84, 27, Look::Hover, false));
  Add(out, skin::kYesNoFace, Button(s, 92, 27, Look::Face, false));
  Add(out, skin::kYesNoHover, Button(s, 92, 27, Look::Hover, false));
  Add(out, skin::kWideFace, Button(s, 134, 27, Look::Face, false));
  Add(out, skin::kWideHover, Button(s, 134, 27, Look::Hover, false));
  Add(out, skin::kStartFace, Button(s, 123, 27, Look::Face, true));
  Add(out, skin::kStartHover, Button(s, 123, 27, Look::Hover, true));
  Add(out, skin::kExitOnDef, Exit_On(s, 17, 16, false));
  Add(out, skin::kExitOnPlus, Exit_On(s, 17, 16, true));
  Add(out, skin::kExitOnPopup, Exit_On(s, 16, 16, true));
  Add(out, skin::kSkinSwitch, Skin_Switch(s));
  Add(out, skin::kCheckOn, Check_Mark(s, true));
  Add(out, skin::kCheckOff, Check_Mark(s, false));
  Add(out, skin::kOptionOn, Option_Mark(s, true));
  Add(out, skin::kOptionOff, Option_Mark(s, false));
  Add(out, skin::kNoteHead, Note_Head(s));
  Add(out, skin::kHandCursor, Hand(s));
  Add(out, skin::kProgressBar, Progress_Bar(s));
  // Frame i is stored under the i-th animation name; its index also sets the phase.
  for (int i = 0; i < skin::kAnimFrameCount; ++i) Add(out, skin::kAnimFrames[i], Anim_Frame(s, i));
  return out;
}

}  // namespace quelta::skingen
