#include "common/picture_button.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>
#include <mutex>

namespace quelta {
namespace {

class Picture_Button_Accessible : public QAccessibleWidget {
 public:
  explicit Picture_Button_Accessible(Picture_Button* button)
      : QAccessibleWidget(button, QAccessible::Button) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return static_cast<Picture_Button*>(widget())->Name();
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.focusable = true;
    return s;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& action) override {
    if (action == pressAction()) static_cast<Picture_Button*>(widget())->Press();
  }
};

QAccessibleInterface* Picture_Button_Factory(const QString& class_name, QObject* object) {
  if (class_name == QLatin1String(Picture_Button::staticMetaObject.className()) && object &&
      object->isWidgetType())
    return new Picture_Button_Accessible(static_cast<Picture_Button*>(object));
  return nullptr;
}

}  // namespace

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
      if (!event->isAutoRepeat()) Press();
      return;
    default: QLabel::keyPressEvent(event);
  }
}

void Picture_Button::focusInEvent(QFocusEvent* event) {
  QLabel::focusInEvent(event);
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
  p.drawRect(rect().adjusted(1, 1, -2, -2));
}

void Picture_Button_Accessibility_Install() {
  static std::once_flag once;
  std::call_once(once, [] { QAccessible::installFactory(Picture_Button_Factory); });
}

}  // namespace quelta
