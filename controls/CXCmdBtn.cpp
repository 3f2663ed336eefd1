/*
 * Draws a push button from four faces and fits the caption over them. Mouse, focus and enable
 * changes set flags; paintEvent asks CurrentFace which face applies and then derives the font,
 * text colour and focus ring from the size and the face. Buttons in the hover group share one
 * pointer to the button entered last, through which a newly entered button clears the former one.
 * Clicks leave as Command with the current id.
 */
#include "controls/CXCmdBtn.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QPointer>

#include "controls/Look.h"

namespace qv {

namespace {

// The button of the hover group the mouse entered last.
QPointer<CXCmdBtn>& GroupHovered() {
  // A QPointer turns null when its button is destroyed, so the group can't be left with a dangling
  // pointer. There is one group for the whole program, across windows.
  static QPointer<CXCmdBtn> button;
  return button;
}

// Whether captions over this face should be light: the face's mean lightness
// over white, measured once per face.
bool IsDarkFace(const CGdiPlusBitmap& face) {
  // Keyed by artwork name, so buttons that share a face share the result and later paints skip the
  // measuring.
  static QHash<QString, bool> cache;
  auto it = cache.constFind(face.Name());
  if (it != cache.constEnd()) return *it;
  // A small copy is enough for a mean. The white fill stands in for whatever lies behind
  // transparent parts, so a mostly transparent face counts as light.
  QImage image(32, 12, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    face.Draw(painter, QRectF(0, 0, 32, 12));
  }
  double sum = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) sum += qGray(image.pixel(x, y));
  // The mean runs from 0 (black) to 255 (white). A face half black and half white averages about
  // 127, below 150, and gets a light caption.
  bool dark = sum / (image.width() * image.height()) < 150;
  cache.insert(face.Name(), dark);
  return dark;
}

}  // namespace

CXCmdBtn::CXCmdBtn(QWidget* parent, int id) : QPushButton(parent), id_(id) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAutoDefault(true);  // Enter presses the focused button, as Space does
  setFlat(true);
  connect(this, &QPushButton::clicked, this, [this] { emit Command(id_); });
}

CXCmdBtn::~CXCmdBtn() {
  // The QPointer would clear itself only in the QObject destructor; doing it here keeps the group
  // from reaching a button already partly destroyed.
  if (GroupHovered() == this) GroupHovered() = nullptr;
}

void CXCmdBtn::SetImages(const QString& normal, const QString& hover, const QString& pressed,
                         const QString& disabled) {
  faces_[int(Face::Normal)].Load(normal);
  faces_[int(Face::Hover)].Load(hover);
  faces_[int(Face::Pressed)].Load(pressed);
  faces_[int(Face::Disabled)].Load(disabled);
  updateGeometry();
  update();
}

void CXCmdBtn::SetCaption(const QString& caption) {
  setText(caption);
  setAccessibleName(caption);
  update();
}

void CXCmdBtn::Enable(bool enable) {
  disabledFlag_ = !enable;
  setEnabled(enable);
  update();
}

void CXCmdBtn::ClearHover() {
  if (!hovered_) return;
  hovered_ = false;
  update();
}

// The first match wins: a hovered button that is held down shows Pressed, and a disabled one shows
// Disabled even under the mouse.
CXCmdBtn::Face CXCmdBtn::CurrentFace() const {
  if (isDown()) return Face::Pressed;
  // Either is enough: Qt's own state, which a disabled parent also turns off, or the flag, which
  // stays set until Enable(true) even if setEnabled(true) is called directly.
  if (!isEnabled() || disabledFlag_) return Face::Disabled;
  if (hovered_) return Face::Hover;
  // The two big selection buttons always wear their hover face.
  if (text() == QLatin1String("Choose Reference File") || text() == QLatin1String("Add File")) return Face::Hover;
  return Face::Normal;
}

QSize CXCmdBtn::sizeHint() const {
  QSize size = faces_[int(Face::Normal)].Size();
  return size.isEmpty() ? QSize(121, 35) : size;
}

void CXCmdBtn::enterEvent(QEnterEvent* event) {
  QPushButton::enterEvent(event);
  hovered_ = true;
  if (hoverGroup_) {
    // A reference to the shared pointer, so the assignment below updates the group. The former
    // button loses its hover look even if its leave event has not arrived.
    QPointer<CXCmdBtn>& last = GroupHovered();
    if (last && last != this) last->ClearHover();
    last = this;
  }
  if (hoverNotify_) emit HoverNotify(id_);
  update();
}

void CXCmdBtn::leaveEvent(QEvent* event) {
  QPushButton::leaveEvent(event);
  // The group pointer is left as it is: a later ClearHover on this button finds hovered_ false and
  // returns.
  ClearHover();
}

void CXCmdBtn::focusInEvent(QFocusEvent* event) {
  keyboardFocus_ = ShowsFocusAfter(*event, keyboardFocus_);
  QPushButton::focusInEvent(event);
}

void CXCmdBtn::mousePressEvent(QMouseEvent* event) {
  keyboardFocus_ = false;
  QPushButton::mousePressEvent(event);
  update();
}

void CXCmdBtn::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const Face face = CurrentFace();
  const CGdiPlusBitmap& image = faces_[int(face)];
  const QRectF area = rect();
  image.Draw(painter, area);

  // The wide selection faces carry an icon at their left: the caption sits
  // beside it. Taller faces get the larger caption.
  const bool wide = width() >= 200 && !captionCentred_;
  const bool tall = height() >= 60;
  QRect textRect = rect().adjusted(8, 0, -8, 0);
  // The icon is taken to fill a square as wide as the button is high. On a 300x80 button the
  // caption starts at 80 and has 212 pixels up to the right margin.
  if (wide) textRect.setLeft(height());
  // These are starting sizes. The loop below takes off one pixel at a time until the caption fits
  // or reaches 9, where a very long one can still overrun. It needs a font sized in pixels, as
  // pixelSize() is -1 for one sized in points.
  QFont font = UiFont(tall ? 25 : 20, tall ? QStringLiteral("Segoe UI") : QStringLiteral("Segoe UI Semibold"));
  // A long translated caption is made smaller rather than cut off.
  while (font.pixelSize() > 9 && QFontMetrics(font).horizontalAdvance(text()) > textRect.width())
    font.setPixelSize(font.pixelSize() - 1);
  painter.setFont(font);
  QColor textColor = IsDarkFace(image) ? QColor(Qt::white) : QColor(0x4B, 0x4B, 0x4B);
  if (face == Face::Disabled) textColor = QColor(0x9A, 0x9A, 0x9A);
  painter.setPen(textColor);
  painter.drawText(textRect, Qt::AlignVCenter | (wide ? Qt::AlignLeft : Qt::AlignHCenter), text());

  if (hasFocus() && keyboardFocus_) {
    // The ring takes the caption's colour, so it stands out from the face as the text does.
    QPen pen(textColor, 1, Qt::DotLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The half pixel centres the one-pixel line on a pixel row, which keeps its straight sides
    // crisp under antialiasing.
    painter.drawRoundedRect(area.adjusted(3.5, 3.5, -3.5, -3.5), 3, 3);
  }
}

}  // namespace qv
