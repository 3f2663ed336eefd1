/*
 * A text widget that paints itself and turns a click, a key or a screen reader's press into one
 * Command signal. The three ways in meet in Activate, which checks the enabled state, marks the
 * link visited and emits. Hover drives both the colour and a single-shot tooltip timer: entering
 * starts it, leaving or activating stops it. Setters store their value and, where it shows, ask
 * for a repaint.
 */
#include "controls/CHyperLink.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "controls/Accessibility.h"
#include "controls/Look.h"

namespace qv {

CHyperLink::CHyperLink(QWidget* parent, int id) : CHyperLink(QString(), parent, id) {}

CHyperLink::CHyperLink(const QString& text, QWidget* parent, int id) : QWidget(parent), id_(id) {
  InstallAccessibility();
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);  // a click follows the link without leaving a focus frame
  setFont(UiFont(20));
  tooltipTimer_.setSingleShot(true);
  tooltipTimer_.setInterval(kTooltipDelayMs);
  connect(&tooltipTimer_, &QTimer::timeout, this, &CHyperLink::ShowTooltip);
  SetText(text);
}

void CHyperLink::SetText(const QString& text) {
  text_ = text;
  setAccessibleName(text);
  updateGeometry();
  update();
}

void CHyperLink::SetColours(const QColor& normal, const QColor& visited, const QColor& hover,
                            const QColor& background) {
  normal_ = normal;
  visitedColour_ = visited;
  hover_ = hover;
  background_ = background;
  update();
}

void CHyperLink::SetUnderline(bool underline) {
  underline_ = underline;
  update();
}

void CHyperLink::SetTooltipText(const QString& text) {
  tooltip_ = text;
  setAccessibleDescription(text);
}

void CHyperLink::SetFontHeight(int height, const QString& face) {
  setFont(UiFont(height, face));
  updateGeometry();
  update();
}

QColor CHyperLink::CurrentTextColour() const {
  // The order is the priority: disabled grey beats hover, and hover beats visited, so a visited
  // link still reacts to the mouse.
  if (!isEnabled()) return QColor(0xA0, 0xA0, 0xA0);
  if (hovered_) return hover_;
  return visited_ ? visitedColour_ : normal_;
}

QSize CHyperLink::sizeHint() const {
  QFontMetrics fm(font());
  // Measured with the widget's font, so whatever changes the text or the font must also call
  // updateGeometry() or the layout keeps the old width.
  return QSize(fm.horizontalAdvance(text_) + 2, fm.height());
}

void CHyperLink::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), background_);
  QFont f = font();
  f.setUnderline(underline_);
  painter.setFont(f);
  painter.setPen(CurrentTextColour());
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text_);
  if (hasFocus()) {
    QPen pen(CurrentTextColour(), 1, Qt::DotLine);
    painter.setPen(pen);
    // A one-pixel outline covers one pixel more than the rectangle's size. In a 100x20 link, the
    // 99x19 rectangle keeps the right and bottom edges inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

void CHyperLink::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  hovered_ = true;
  if (!tooltip_.isEmpty()) tooltipTimer_.start();
  update();
}

void CHyperLink::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  hovered_ = false;
  tooltipTimer_.stop();
  update();
}

bool CHyperLink::event(QEvent* event) {
  // The tooltip keeps its own timing rather than the style's.
  if (event->type() == QEvent::ToolTip) return true;
  // The event still goes on to QWidget below, which repaints the link in its new state.
  if (event->type() == QEvent::EnabledChange) setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
  return QWidget::event(event);
}

void CHyperLink::ShowTooltip() {
  // Checked again when the timer fires, since the tooltip text can have been cleared during the
  // wait.
  if (!hovered_ || tooltip_.isEmpty()) return;
  QToolTip::showText(QCursor::pos(), tooltip_, this, rect(), kTooltipShowMs);
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* event) {
  // The release point counts: dragging off the link before letting go cancels the click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Activate();
}

void CHyperLink::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      Activate();
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

// Callers need not check the enabled state, as a disabled link returns before anything changes.
// The visited state is set before the signal, so a slot that calls IsVisited() gets true.
void CHyperLink::Activate() {
  if (!isEnabled()) return;
  tooltipTimer_.stop();
  visited_ = true;
  update();
  // The id is cut to 16 bits, unlike Id(): 70000 goes out as 4464.
  emit Command(CommandId());
}

}  // namespace qv
