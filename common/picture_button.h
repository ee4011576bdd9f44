// A picture that acts as a button: the skin's image buttons and close marks. It takes the
// keyboard's focus, shows a focus mark, is pressed by Space or Return, and tells assistive
// technology it is a button named by its caption.
#pragma once
#include <QLabel>
#include <QPointer>

namespace quelta {

class Picture_Button : public QLabel {
  Q_OBJECT
 public:
  explicit Picture_Button(QWidget* parent);

  // The label whose text names the button (an image button's caption); without one the
  // button is named by its accessible name.
  void Caption_Set(QLabel* caption) { caption_ = caption; }
  QString Name() const;
  // What a click, a key or assistive technology does: the button's action runs.
  void Press() { emit pressed_by_user(); }

 signals:
  void pressed_by_user();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QPointer<QLabel> caption_;
};

}  // namespace quelta
