#include "common/picture_button.h"

#include "common/progress_picture.h"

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

class Progress_Picture_Accessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit Progress_Picture_Accessible(Progress_Picture* bar)
      : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return QString::number(Bar()->Value()) + " %";
    return QAccessibleWidget::text(t);
  }
  QVariant currentValue() const override { return Bar()->Value(); }
  void setCurrentValue(const QVariant&) override {}  // it shows progress; nobody sets it
  QVariant maximumValue() const override { return 100; }
  QVariant minimumValue() const override { return 0; }
  QVariant minimumStepSize() const override { return 1; }

 private:
  Progress_Picture* Bar() const { return static_cast<Progress_Picture*>(widget()); }
};

QAccessibleInterface* Skin_Accessible_Factory(const QString& class_name, QObject* object) {
  if (!object || !object->isWidgetType()) return nullptr;
  if (class_name == QLatin1String(Picture_Button::staticMetaObject.className()))
    return new Picture_Button_Accessible(static_cast<Picture_Button*>(object));
  if (class_name == QLatin1String(Progress_Picture::staticMetaObject.className()))
    return new Progress_Picture_Accessible(static_cast<Progress_Picture*>(object));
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

void Skin_Accessibility_Install() {
  static std::once_flag once;
  std::call_once(once, [] { QAccessible::installFactory(Skin_Accessible_Factory); });
}

}  // namespace quelta
