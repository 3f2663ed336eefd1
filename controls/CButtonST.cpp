/*
 * Chooses between two pieces of artwork from the hover, pressed and keyboard focus states. The
 * event handlers record state and leave the drawing to paintEvent, which makes the choice anew
 * each time. A click of the base button goes out as Command with the id held at that moment, so
 * SetId also works after construction.
 */
#include "controls/CButtonST.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>

#include "controls/Look.h"

namespace qv {

CButtonST::CButtonST(QWidget* parent, int id) : QPushButton(parent), id_(id) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAutoDefault(true);  // Enter presses the focused button, as Space does
  setFlat(true);
  connect(this, &QPushButton::clicked, this, [this] { emit Command(id_); });
}

void CButtonST::SetBitmaps(const QString& in, const QString& out) {
  in_.Load(in);
  out_.Load(out);
  updateGeometry();
  update();
}

void CButtonST::SetTooltipText(const QString& text) {
  setToolTip(text);
  setAccessibleName(text);
}

const CGdiPlusBitmap& CButtonST::CurrentImage() const {
  // The hover artwork is used only if it loaded; without it the button keeps its normal look under
  // the mouse.
  return (hovered_ || isDown()) && !in_.IsEmpty() ? in_ : out_;
}

QSize CButtonST::sizeHint() const {
  QSize size = out_.Size();
  return size.isEmpty() ? QSize(24, 24) : size;
}

void CButtonST::enterEvent(QEnterEvent* event) {
  QPushButton::enterEvent(event);
  hovered_ = true;
  update();
}

void CButtonST::leaveEvent(QEvent* event) {
  QPushButton::leaveEvent(event);
  hovered_ = false;
  update();
}

void CButtonST::focusInEvent(QFocusEvent* event) {
  // Settled before the base handler, which schedules the repaint that reads the flag.
  keyboardFocus_ = ShowsFocusAfter(*event, keyboardFocus_);
  QPushButton::focusInEvent(event);
}

void CButtonST::mousePressEvent(QMouseEvent* event) {
  // A press on a button that already has the focus brings no focusInEvent, so the flag is cleared
  // here.
  keyboardFocus_ = false;
  QPushButton::mousePressEvent(event);
  update();
}

void CButtonST::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // A button with the keyboard focus wears its hover look, so the focus can be seen.
  const bool showFocus = hasFocus() && keyboardFocus_;
  const CGdiPlusBitmap& image = showFocus && !in_.IsEmpty() ? in_ : CurrentImage();
  if (!isEnabled()) painter.setOpacity(0.45);
  image.Draw(painter, rect());
}

}  // namespace qv
