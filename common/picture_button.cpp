/*
 * A focusable QLabel that acts as a button: Space, Return and Enter call Press, and a dotted frame
 * is painted over the picture while it has focus.
 */
#include "common/picture_button.h"

#include <QKeyEvent>
#include <QPainter>

namespace quelta {

Picture_Button::Picture_Button(QWidget* parent) : QLabel(parent) { setFocusPolicy(Qt::StrongFocus); }

QString Picture_Button::Name() const {
  if (caption_ && !caption_->text().isEmpty()) return caption_->text();
  return accessibleName();
}

void Picture_Button::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Auto-repeat is ignored, so holding a key down presses once.
      if (!event->isAutoRepeat()) Press();
      return;
    default: QLabel::keyPressEvent(event);
  }
}

void Picture_Button::focusInEvent(QFocusEvent* event) {
  QLabel::focusInEvent(event);
  // Repaints so that paintEvent adds or drops the focus frame.
  update();
}

void Picture_Button::focusOutEvent(QFocusEvent* event) {
  QLabel::focusOutEvent(event);
  update();
}

void Picture_Button::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  if (!hasFocus()) return;
  // The focus mark: a dotted frame just inside the picture, dark on the light faces.
  QPainter p(this);
  QPen pen(QColor(0x1b, 0x3d, 0x4f));
  pen.setStyle(Qt::DotLine);
  p.setPen(pen);
  // The rectangle is inset so the dotted line stays inside the widget on every side.
  p.drawRect(rect().adjusted(1, 1, -2, -2));
}

}  // namespace quelta
