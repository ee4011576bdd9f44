// Drawing pieces shared by every skin picture: palette, window frame, disc motif, panels.
#pragma once
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>

namespace quelta::skingen {

// Key colour of the window regions; nothing else may use it.
inline const QColor kKeyColour(255, 0, 255);

inline constexpr int kBandHeight = 34;   // title band, rows 0..33
inline constexpr int kCornerRadius = 6;  // rounded corners inside the 7x7 corner squares

namespace colour {
inline const QColor kBandLeft(0x14, 0x2e, 0x4b);
inline const QColor kBandRight(0x1b, 0x6b, 0x78);
inline const QColor kBodyTop(0xf7, 0xfa, 0xfc);
inline const QColor kBodyBottom(0xe2, 0xea, 0xf0);
inline const QColor kBorderBand(0x0c, 0x20, 0x33);
inline const QColor kBorderBody(0x7b, 0x93, 0xa8);
inline const QColor kAccent(0x3c, 0xc4, 0xc4);
inline const QColor kTeal(0x1f, 0x8a, 0x96);
inline const QColor kPanelBorder(0xc3, 0xd1, 0xdc);
inline const QColor kMark(0xd3, 0xe3, 0xec);
inline const QColor kInk(0x1b, 0x36, 0x52);
}  // namespace colour

// A transparent picture of that logical size with `scale` pixels to a logical pixel, ready
// for antialiased painting: a painter on it works in logical pixels, so one drawing serves
// the 1x picture and its 2x one, each drawn at its own size.
QImage New_Picture(int width, int height, int scale);
// The pixels of a picture that hold the logical rectangle.
QRect Pixels_Of(const QImage& image, const QRect& logical);
// Painter with antialiasing on.
void Smooth(QPainter& p);

// Light body with a soft vertical gradient over the whole picture.
void Paint_Body(QPainter& p, int width, int height);
// Dark-blue to teal title band with a small disc emblem centred at emblem_x.
void Paint_Band(QPainter& p, int width, int emblem_x);
// Idle close mark (a thin X) in the close button's place.
void Paint_Close_Mark(QPainter& p, const QRect& place);
// White panel with a thin border and a soft shadow.
void Paint_Panel(QPainter& p, const QRectF& rect, const QColor& fill, qreal radius);
// Sunken track under a progress bar.
void Paint_Trough(QPainter& p, const QRect& bar);

// The optical disc motif. sheen_deg turns the reflection (animation); hole = colour of the
// centre hole (transparent punches a real hole).
struct Disc_Style {
  qreal sheen_deg = 35;
  QColor hole = Qt::transparent;
  qreal opacity = 1.0;
  bool label_arc = false;  // a printed arc that shows the turn
};
void Paint_Disc(QPainter& p, QPointF centre, qreal radius, const Disc_Style& style);

// Final step of a window background: 1-pixel border along the rounded outline, key colour
// outside it; no other pixel keeps the key colour. Both follow whole logical pixels, as the
// window's region is cut in them, whatever the picture's scale.
void Finish_Window(QImage& image);
// Replaces any exact key-coloured pixel with a near colour (pictures without a region).
void Remove_Key_Colour(QImage& image);
// Whether the pixel lies outside the rounded outline of a picture of that size.
bool Outside_Outline(int x, int y, int width, int height);

}  // namespace quelta::skingen
