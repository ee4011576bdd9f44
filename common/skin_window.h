// The skinned window every visible window of the system derives from: a borderless window
// drawn from pictures, its corners cut by the key colour, a drawn title that drags it, a
// close mark and image buttons that light up under the mouse.
#pragma once
#include <QAccessible>
#include <QColor>
#include <QCursor>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "common/program_context.h"

namespace quelta {

inline constexpr int kTwipsPerPixel = 15;

// The colours the windows write their texts in.
namespace ink {
inline const QColor kPurple(0x80, 0x00, 0x80);
inline const QColor kBlue(0x00, 0x00, 0xFF);
inline const QColor kRed(0xFF, 0x00, 0x00);
inline const QColor kTeal(0x00, 0x80, 0x80);
}  // namespace ink
inline constexpr QRgb kKeyColour = qRgb(255, 0, 255);

inline int Px(int twips) { return twips / kTwipsPerPixel; }
inline QRect Twips_Rect(int x, int y, int w, int h) { return QRect(Px(x), Px(y), Px(w), Px(h)); }

// Path of a skin picture in the install folder's image folder.
std::string Skin_Picture_Path(const Program_Context& ctx, const std::string& file);
// The picture for a device pixel ratio: above 1 its 2x picture when there is one, with ratio
// 2 so that it shows sharp at the same logical size; else the 1x picture.
QPixmap Skin_Picture(const Program_Context& ctx, const std::string& file, qreal ratio);
// The same for the highest ratio among the screens.
QPixmap Skin_Picture(const Program_Context& ctx, const std::string& file);

// The window region: the rectangle minus the key-coloured pixels of its four 7 x 7 corners,
// in logical pixels whichever picture (1x or 2x) was loaded.
QRegion Region_From(const QImage& picture, QRgb key, int width, int height);

class Skin_Window : public QWidget {
  Q_OBJECT
 public:
  // name is the form's name (frmDown, msgShow ...), also its object name. The window reads
  // its pictures, texts, language and skin from the program's context.
  Skin_Window(Program_Context& ctx, const std::string& name, QWidget* parent = nullptr);

  Program_Context& Ctx() const { return ctx_; }

  // Background picture and size; the region is cut at once.
  void Skin_Background(const std::string& file, int width_twips, int height_twips);
  const QImage& Background() const { return background_; }

  // img_Plus: the skin "plus" overlay; empty under "def". Also a drag area.
  QLabel* Add_Overlay(const std::string& name, const std::string& file, QPoint at);
  // The window's caption and its title label (a drag area), both the message title.
  QLabel* Add_Title(const std::string& name, const QRect& rect);
  // A transparent text label (lbl_Title and the like).
  QLabel* Add_Label(const std::string& name, const QRect& rect, int point_size = 9, bool bold = false,
                    QColor colour = Qt::black);
  // A decorative picture; drag areas clear the hover pictures and move the window.
  QLabel* Add_Picture(const std::string& name, const std::string& file, QPoint at);
  // A picture kept out of sight for another control to show.
  QLabel* Hidden_Picture(const std::string& name, const std::string& file);
  // img_Exit and its two hidden hover pictures (img_Exit_On for "def", img_Exit_Plus for
  // "plus"); a click runs the action.
  QLabel* Add_Exit(const QRect& rect, std::function<void()> action);
  // A close mark with one hover picture of its own (the popup's ImgExit and Img_Exit).
  QLabel* Add_Exit(const std::string& name, const std::string& hover_name, const std::string& hover_file,
                   const QRect& rect, std::function<void()> action);
  // An image button: face under it, hover picture while the mouse is over the image or its
  // label, hand cursor, a click on either runs the action.
  struct Button {
    QLabel* image = nullptr;
    QLabel* label = nullptr;
  };
  Button Add_Button(const std::string& image_name, const std::string& label_name, const QRect& rect,
                    const std::string& face, const std::string& hover, std::function<void()> action);

  // The caption on an image button: size 9 and 105 twips below the image's top for the
  // languages whose words run long (small), else size 10 and 90 twips below.
  static void Button_Label_Place(const Button& b, bool small);
  // The colour a label's text is drawn in.
  static void Label_Colour_Set(QLabel* label, QColor colour);
  // A command button out of sight: the keyboard's target for an image button's action.
  QPushButton* Add_Key_Button(const std::string& name, const std::string& caption, const QRect& rect);
  // The key button's focus goes to the picture that shows it: where the window gives the key
  // button the focus, the user sees the mark on its picture, and Space or Return presses it.
  void Key_Picture(QPushButton* key, QLabel* picture);
  // Tab and Shift+Tab go through the controls in the order the eye reads them (rows from the
  // top, each from the left); controls kept out of sight are left out. Done at the first show.
  void Tab_Order_Visual();

  // Pressing the left button on these moves the window; moving over them clears hovers.
  void Add_Drag_Area(QWidget* widget);
  // Labels, lists and text boxes that switch to the Japanese font under jpn.
  void Apply_Language_Font(const std::vector<QWidget*>& widgets);
  void Set_Topmost(bool topmost);
  // The screen's usable area (without the task bar), and the window put in its middle.
  QRect Screen_Area() const;
  void Centre_On_Screen();
  // Cuts the key-coloured corner pixels of the drawn picture out of the window.
  void Region_Make(QRgb key, int width, int height);
  // Shows the window from a one-shot timer, as every window loads hidden first.
  void Show_Later(int ms, std::function<void()> on_show = {});

  // What the window is to assistive technology: a window, unless it comes up on its own to
  // tell something (QAccessible::Notification, the popup) or to ask something
  // (QAccessible::AlertMessage, a prompt or a question), which a screen reader reads out as
  // it shows. Set before the window first shows.
  void Accessible_Role_Set(QAccessible::Role role) { role_ = role; }
  QAccessible::Role Accessible_Role() const { return role_; }
  // What the window says to assistive technology when it comes up (the popup's message, a
  // question), as its description. Given before show(), the showing announces it; a window
  // already showing announces it at once, as if it came up again.
  void Announce(const QString& text);

  // Saves a picture of the window as <name>.png into $QUELTA_SCREENSHOT_DIR when it is set,
  // so a session without a screen (the demo) can show what the user would see.
  void Snapshot() const;

  const QCursor& Hand_Cursor() const { return hand_; }
  // Every hover picture goes empty (the mouse is over the background).
  void Clear_Hovers();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // Escape acts as the close mark.
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  struct Hover {
    QLabel* image;
    std::vector<QWidget*> triggers;
    std::function<QPixmap()> picture;  // what the image shows under the mouse
    std::function<void()> action;
  };
  // An image that lights up under the mouse (the hand cursor over it).
  QLabel* Hover_Image(const std::string& name, const QRect& rect);
  void Start_Drag(const QPointF& global);
  void Drag_To(const QPointF& global);
  Hover* Hover_Of(QObject* widget);

  Program_Context& ctx_;
  QImage background_;
  QCursor hand_;
  std::vector<QWidget*> drag_areas_;
  std::vector<Hover> hovers_;
  bool dragging_ = false;
  bool tab_order_made_ = false;
  QAccessible::Role role_ = QAccessible::Window;
  QRegion drawn_;  // where the window draws itself, where the shape is not the compositor's
  std::function<void()> close_action_;  // the close mark's
  QPoint drag_offset_;
};

}  // namespace quelta
