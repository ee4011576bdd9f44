#include "common/skin_window.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdlib>

#include "common/messages.h"
#include "common/picture_button.h"
#include "common/skin_accessible.h"
#include "common/settings.h"
#include "common/skin_pictures.h"

namespace quelta {
namespace {

// Families that carry Hangul and Japanese glyphs on this platform.
QStringList Ui_Families() { return {"NanumGothic", "Noto Sans CJK KR", "DejaVu Sans"}; }

QStringList Jpn_Families() {
  QStringList out;
  for (const char* f : kJpnFontFallbacks) out << f;
  return out;
}

// A picture stretched to a logical size. The scaling is done in the picture's own pixels, so
// a 2x face stays sharp: it is scaled to twice the size and drawn at half.
QPixmap Fitted(const QPixmap& picture, QSize logical) {
  if (picture.isNull()) return picture;
  const qreal ratio = picture.devicePixelRatio();
  QPixmap out = picture.scaled(logical * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  out.setDevicePixelRatio(ratio);
  return out;
}

}  // namespace

std::string Skin_Picture_Path(const Program_Context& ctx, const std::string& file) {
  return ctx.install_folder + skin::kImageFolder + file;
}

QPixmap Skin_Picture(const Program_Context& ctx, const std::string& file, qreal ratio) {
  if (ratio > 1) {
    QPixmap sharp(QString::fromStdString(Skin_Picture_Path(ctx, skin::Name_2x(file))));
    if (!sharp.isNull()) {
      sharp.setDevicePixelRatio(skin::kRatio2x);
      return sharp;
    }
  }
  return QPixmap(QString::fromStdString(Skin_Picture_Path(ctx, file)));
}

QPixmap Skin_Picture(const Program_Context& ctx, const std::string& file) {
  return Skin_Picture(ctx, file, qGuiApp ? qGuiApp->devicePixelRatio() : 1.0);
}

QRegion Region_From(const QImage& picture, QRgb key, int width, int height) {
  QRegion region(0, 0, width, height);
  // The region is cut in logical pixels: one counts as key-coloured when every picture pixel
  // it covers is (one at 1x, a 2 x 2 block at 2x).
  const int ratio = std::max(1, qRound(picture.devicePixelRatio()));
  auto keyed = [&](int x, int y) {
    for (int dy = 0; dy < ratio; ++dy)
      for (int dx = 0; dx < ratio; ++dx) {
        const QPoint at(x * ratio + dx, y * ratio + dy);
        if (!picture.valid(at) || (picture.pixel(at) & 0xFFFFFF) != (key & 0xFFFFFF)) return false;
      }
    return true;
  };
  auto scan = [&](int x0, int y0) {
    for (int x = x0; x <= x0 + 6; ++x)
      for (int y = y0; y <= y0 + 6; ++y) {
        if (x < 0 || y < 0 || x >= width || y >= height) continue;
        if (keyed(x, y)) region -= QRegion(x, y, 1, 1);
      }
  };
  scan(0, 0);
  scan(width - 6, 0);
  scan(0, height - 6);
  scan(width - 6, height - 6);
  return region;
}

Skin_Window::Skin_Window(Program_Context& ctx, const std::string& name, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::Tool), ctx_(ctx) {
  setObjectName(QString::fromStdString(name));
  setAttribute(Qt::WA_DeleteOnClose, false);
  Skin_Accessibility_Install();
  setMouseTracking(true);
  setFont(QFont(Ui_Families(), 9));
  // The hot spot is in logical pixels, so it holds for the 2x hand too.
  QPixmap hand = Skin_Picture(ctx_, skin::kHandCursor, devicePixelRatio());
  hand_ = hand.isNull() ? QCursor(Qt::PointingHandCursor) : QCursor(hand, skin::kHandHotX, skin::kHandHotY);
  auto* imgcur = new QLabel(this);
  imgcur->setObjectName("Imgcur");
  imgcur->setPixmap(hand);
  imgcur->hide();
}

void Skin_Window::Skin_Background(const std::string& file, int width_twips, int height_twips) {
  // At 2x the picture keeps its ratio: painted at the window's logical size, pixel for pixel.
  background_ = Skin_Picture(ctx_, file, devicePixelRatio()).toImage();
  setFixedSize(Px(width_twips), Px(height_twips));
  Region_Make(kKeyColour, Px(width_twips), Px(height_twips));
  update();
}

QLabel* Skin_Window::Add_Overlay(const std::string& name, const std::string& file, QPoint at) {
  QLabel* overlay = Add_Picture(name, ctx_.Skin_Is_Def() ? std::string() : file, at);
  return overlay;
}

QLabel* Skin_Window::Add_Title(const std::string& name, const QRect& rect) {
  const QString title = QString::fromStdString(Msg_Text(ctx_, msg::title));
  setWindowTitle(title);
  QLabel* label = Add_Label(name, rect, 9, true, Qt::white);
  label->setText(title);
  Add_Drag_Area(label);
  return label;
}

QLabel* Skin_Window::Add_Label(const std::string& name, const QRect& rect, int point_size, bool bold,
                               QColor colour) {
  auto* label = new QLabel(this);
  label->setObjectName(QString::fromStdString(name));
  label->setGeometry(rect);
  QFont f(Ui_Families(), point_size);
  f.setBold(bold);
  label->setFont(f);
  label->setAttribute(Qt::WA_TranslucentBackground);
  Label_Colour_Set(label, colour);
  label->setMouseTracking(true);
  return label;
}

void Skin_Window::Label_Colour_Set(QLabel* label, QColor colour) {
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, colour);
  label->setPalette(pal);
}

QLabel* Skin_Window::Add_Picture(const std::string& name, const std::string& file, QPoint at) {
  auto* picture = new QLabel(this);
  picture->setObjectName(QString::fromStdString(name));
  QPixmap pix = file.empty() ? QPixmap() : Skin_Picture(ctx_, file, devicePixelRatio());
  picture->setPixmap(pix);
  picture->move(at);
  picture->resize(pix.isNull() ? QSize(0, 0) : pix.deviceIndependentSize().toSize());
  picture->setMouseTracking(true);
  Add_Drag_Area(picture);
  return picture;
}

QLabel* Skin_Window::Hover_Image(const std::string& name, const QRect& rect) {
  auto* image = new Picture_Button(this);
  connect(image, &Picture_Button::pressed_by_user, this, [this, image] {
    Hover* h = Hover_Of(image);
    if (!h || !h->action) return;
    auto action = h->action;  // the action may close and delete this window
    action();
  });
  image->setObjectName(QString::fromStdString(name));
  image->setGeometry(rect);
  image->setAlignment(Qt::AlignCenter);
  image->setCursor(hand_);
  image->setMouseTracking(true);
  image->installEventFilter(this);
  return image;
}

QLabel* Skin_Window::Hidden_Picture(const std::string& name, const std::string& file) {
  auto* picture = new QLabel(this);
  picture->setObjectName(QString::fromStdString(name));
  picture->setPixmap(Skin_Picture(ctx_, file, devicePixelRatio()));
  picture->hide();
  return picture;
}

QLabel* Skin_Window::Add_Exit(const QRect& rect, std::function<void()> action) {
  QLabel* on_def = Hidden_Picture("img_Exit_On", skin::kExitOnDef);
  QLabel* on_plus = Hidden_Picture("img_Exit_Plus", skin::kExitOnPlus);
  QLabel* exit = Hover_Image("img_Exit", rect);
  exit->setAccessibleName(QString::fromStdString(Msg_Text(ctx_, msg::butt6)));
  if (!close_action_) close_action_ = action;
  // Chosen when the mouse arrives: the skin may change while the window is up.
  hovers_.push_back({exit,
                     {exit},
                     [this, on_def, on_plus] { return (ctx_.Skin_Is_Def() ? on_def : on_plus)->pixmap(); },
                     std::move(action)});
  return exit;
}

QLabel* Skin_Window::Add_Exit(const std::string& name, const std::string& hover_name,
                              const std::string& hover_file, const QRect& rect,
                              std::function<void()> action) {
  QLabel* hover = Hidden_Picture(hover_name, hover_file);
  QLabel* exit = Hover_Image(name, rect);
  exit->setAccessibleName(QString::fromStdString(Msg_Text(ctx_, msg::butt6)));
  if (!close_action_) close_action_ = action;
  hovers_.push_back({exit, {exit}, [hover] { return hover->pixmap(); }, std::move(action)});
  return exit;
}

Skin_Window::Button Skin_Window::Add_Button(const std::string& image_name, const std::string& label_name,
                                            const QRect& rect, const std::string& face,
                                            const std::string& hover, std::function<void()> action) {
  auto* face_label = new QLabel(this);
  face_label->setObjectName(QString::fromStdString(image_name) + "_face");
  face_label->setGeometry(rect);
  face_label->setPixmap(Fitted(Skin_Picture(ctx_, face, devicePixelRatio()), rect.size()));

  Button b;
  b.image = Hover_Image(image_name, rect);

  // Dark text: the faces and their hover pictures are light.
  b.label = Add_Label(label_name, rect, 9, true, QColor(0x1b, 0x3d, 0x4f));
  b.label->setAlignment(Qt::AlignCenter);
  b.label->setCursor(hand_);
  b.label->installEventFilter(this);
  static_cast<Picture_Button*>(b.image)->Caption_Set(b.label);

  QPixmap hover_pix = Fitted(Skin_Picture(ctx_, hover, devicePixelRatio()), rect.size());
  hovers_.push_back({b.image, {b.image, b.label}, [hover_pix] { return hover_pix; }, std::move(action)});
  return b;
}

void Skin_Window::Button_Label_Place(const Button& b, bool small) {
  QFont f = b.label->font();
  f.setPointSize(small ? 9 : 10);
  b.label->setFont(f);
  b.label->setGeometry(b.image->geometry().adjusted(0, Px(small ? 105 : 90), 0, 0));
  b.label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
}

QPushButton* Skin_Window::Add_Key_Button(const std::string& name, const std::string& caption,
                                         const QRect& rect) {
  auto* button = new QPushButton(QString::fromStdString(caption), this);
  button->setObjectName(QString::fromStdString(name));
  button->setGeometry(rect);
  return button;
}

void Skin_Window::Key_Picture(QPushButton* key, QLabel* picture) {
  key->setFocusProxy(picture);
  // Hidden, not only out of sight: a screen reader would name the action twice.
  key->hide();
}

void Skin_Window::Tab_Order_Visual() {
  std::vector<std::pair<QWidget*, QPoint>> order;  // each control with its middle in the window
  for (QWidget* w : findChildren<QWidget*>()) {
    if (!(w->focusPolicy() & Qt::TabFocus) || w->focusProxy() || !w->isVisibleTo(this)) continue;
    const QRect place(w->mapTo(this, QPoint(0, 0)), w->size());
    // A control kept out of sight for its action only is no stop for the keyboard.
    if (!rect().intersects(place)) {
      if (w->parentWidget() == this) w->setFocusPolicy(Qt::NoFocus);
      continue;
    }
    order.emplace_back(w, place.center());
  }
  // Rows from top to bottom, each from left to right; controls whose middles lie within a
  // few pixels of each other share a row.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    if (std::abs(a.second.y() - b.second.y()) > 8) return a.second.y() < b.second.y();
    return a.second.x() < b.second.x();
  });
  for (size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1].first, order[i].first);
}

void Skin_Window::Add_Drag_Area(QWidget* widget) {
  widget->installEventFilter(this);
  widget->setMouseTracking(true);
  drag_areas_.push_back(widget);
}

void Skin_Window::Apply_Language_Font(const std::vector<QWidget*>& widgets) {
  if (!Uses_Jpn_Font(ctx_.language)) return;
  for (QWidget* w : widgets) {
    QFont f = w->font();
    f.setFamilies(Jpn_Families());
    w->setFont(f);
  }
}

void Skin_Window::Set_Topmost(bool topmost) {
  bool visible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
  if (visible) show();
}

QRect Skin_Window::Screen_Area() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

void Skin_Window::Centre_On_Screen() { move(Screen_Area().center() - rect().center()); }

void Skin_Window::Region_Make(QRgb key, int width, int height) {
  const QRegion region = Region_From(background_, key, width, height);
  setMask(region);
  // A Wayland compositor takes no window shape: the window is see-through outside the region
  // it draws instead.
  if (QGuiApplication::platformName().startsWith("wayland")) {
    setAttribute(Qt::WA_TranslucentBackground);
    drawn_ = region;
  }
}

void Skin_Window::Show_Later(int ms, std::function<void()> on_show) {
  QTimer::singleShot(ms, this, [this, on_show] {
    if (on_show) on_show();
    show();
  });
}

void Skin_Window::Announce(const QString& text) {
  setAccessibleDescription(text);
  // Screen readers speak a notification or an alert when it shows; the AT-SPI bridge passes
  // QAccessible::Alert over.
  if (!isVisible()) return;
  QAccessibleEvent shown(this, QAccessible::ObjectShow);
  QAccessible::updateAccessibility(&shown);
}

void Skin_Window::Snapshot() const {
  const char* dir = std::getenv("QUELTA_SCREENSHOT_DIR");
  if (!dir || !*dir) return;
  QImage shot = const_cast<Skin_Window*>(this)->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  // Outside the region the user sees the desktop, not the key colour.
  QRegion visible = mask().isEmpty() ? QRegion(rect()) : mask();
  // The picture has the screen's pixels; the region is in the window's own.
  const qreal ratio = shot.devicePixelRatio() > 0 ? shot.devicePixelRatio() : 1.0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x)
      if (!visible.contains(QPoint(static_cast<int>(x / ratio), static_cast<int>(y / ratio))))
        shot.setPixel(x, y, qRgba(0, 0, 0, 0));
  shot.save(QString::fromUtf8(dir) + "/" + objectName() + ".png");
}

void Skin_Window::Clear_Hovers() {
  for (auto& h : hovers_) h.image->setPixmap(QPixmap());
}

Skin_Window::Hover* Skin_Window::Hover_Of(QObject* widget) {
  for (auto& h : hovers_)
    for (QWidget* t : h.triggers)
      if (t == widget) return &h;
  return nullptr;
}

void Skin_Window::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!drawn_.isEmpty()) p.setClipRegion(drawn_);
  if (background_.isNull())
    p.fillRect(rect(), palette().window());
  else
    p.drawImage(0, 0, background_);
}

void Skin_Window::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (tab_order_made_) return;
  tab_order_made_ = true;
  Tab_Order_Visual();
  // With no control chosen, the keyboard starts on the window's default button (on its picture).
  if (focusWidget()) return;
  for (QPushButton* b : findChildren<QPushButton*>())
    if (b->isDefault() && b->focusProxy()) {
      b->setFocus();
      break;
    }
}

void Skin_Window::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && close_action_) {
    auto action = close_action_;  // the action may close and delete this window
    action();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool Skin_Window::eventFilter(QObject* watched, QEvent* event) {
  if (Hover* h = Hover_Of(watched)) {
    switch (event->type()) {
      case QEvent::FocusIn:
        if (watched == h->image) h->image->setPixmap(h->picture());
        break;
      case QEvent::FocusOut:
        if (watched == h->image && !h->image->underMouse()) h->image->setPixmap(QPixmap());
        break;
      case QEvent::Enter:
      case QEvent::MouseMove: {
        QPixmap pic = h->picture();
        if (h->image->pixmap().cacheKey() != pic.cacheKey()) h->image->setPixmap(pic);
        // Kept from the window: a move there clears hovers, a press there drags.
        return event->type() == QEvent::MouseMove;
      }
      case QEvent::MouseButtonPress: return true;
      case QEvent::Leave: h->image->setPixmap(QPixmap()); break;
      case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(event);
        auto* w = static_cast<QWidget*>(watched);
        if (me->button() == Qt::LeftButton && w->rect().contains(me->position().toPoint()) && h->action) {
          auto action = h->action;  // the action may close and delete this window
          action();
          return true;
        }
        break;
      }
      default: break;
    }
    return false;
  }
  if (std::find(drag_areas_.begin(), drag_areas_.end(), watched) != drag_areas_.end()) {
    // Cast only once the type says it is a mouse event: the filter sees every event.
    switch (event->type()) {
      case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(event);
        Clear_Hovers();
        if (dragging_ && (me->buttons() & Qt::LeftButton)) Drag_To(me->globalPosition());
        return true;  // handled here, not again through the window
      }
      case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton) Start_Drag(me->globalPosition());
        return true;
      }
      case QEvent::MouseButtonRelease: dragging_ = false; break;
      default: break;
    }
  }
  return false;
}

void Skin_Window::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) Start_Drag(event->globalPosition());
}

void Skin_Window::mouseMoveEvent(QMouseEvent* event) {
  Clear_Hovers();
  if (dragging_ && (event->buttons() & Qt::LeftButton)) Drag_To(event->globalPosition());
}

void Skin_Window::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }

void Skin_Window::Start_Drag(const QPointF& global) {
  // The window manager moves the window where it can; elsewhere we follow the mouse.
  if (windowHandle() && QGuiApplication::platformName() != "offscreen" && windowHandle()->startSystemMove())
    return;
  dragging_ = true;
  drag_offset_ = global.toPoint() - frameGeometry().topLeft();
}

void Skin_Window::Drag_To(const QPointF& global) { move(global.toPoint() - drag_offset_); }

}  // namespace quelta
