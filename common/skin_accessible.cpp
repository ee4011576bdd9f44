#include "common/skin_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <mutex>

#include "common/picture_button.h"
#include "common/progress_picture.h"
#include "common/skin_window.h"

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

// A skinned window is a window to assistive technology (Qt would call a frameless tool window
// a filler), or the notification or alert it says it is; named by its title and described by
// what it announced.
class Skin_Window_Accessible : public QAccessibleWidget {
 public:
  explicit Skin_Window_Accessible(Skin_Window* window) : QAccessibleWidget(window, QAccessible::Window) {}

  QAccessible::Role role() const override { return static_cast<Skin_Window*>(widget())->Accessible_Role(); }
};

QAccessibleInterface* Skin_Accessible_Factory(const QString& class_name, QObject* object) {
  if (!object || !object->isWidgetType()) return nullptr;
  // Asked for each class from the object's own up to QObject: every window of the family.
  if (class_name == QLatin1String(Skin_Window::staticMetaObject.className()))
    return new Skin_Window_Accessible(static_cast<Skin_Window*>(object));
  if (class_name == QLatin1String(Picture_Button::staticMetaObject.className()))
    return new Picture_Button_Accessible(static_cast<Picture_Button*>(object));
  if (class_name == QLatin1String(Progress_Picture::staticMetaObject.className()))
    return new Progress_Picture_Accessible(static_cast<Progress_Picture*>(object));
  return nullptr;
}

}  // namespace

void Skin_Accessibility_Install() {
  static std::once_flag once;
  std::call_once(once, [] { QAccessible::installFactory(Skin_Accessible_Factory); });
}

}  // namespace quelta
