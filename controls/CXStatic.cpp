/*
 * A plain-text label that keeps its colours in its palette and rebuilds its font from a stored
 * height and face. QLabel does the painting unless shrink-to-fit is on, wrapping is off and the
 * text is too wide; then paintEvent draws the text itself in the smaller font from DrawnFont. The
 * label's own font stays at full size, so the text grows back when there is room.
 */
#include "controls/CXStatic.h"

#include <QFontMetrics>
#include <QPainter>

#include "controls/Look.h"

namespace qv {

CXStatic::CXStatic(QWidget* parent, int id) : CXStatic(QString(), parent, id) {}

CXStatic::CXStatic(const QString& text, QWidget* parent, int id) : QLabel(text, parent), id_(id) {
  // The background starts as the system's window colour.
  setAutoFillBackground(true);
  // These roles must match those the colour setters write: auto-fill paints the background role,
  // and the text uses the foreground role.
  setBackgroundRole(QPalette::Window);
  setForegroundRole(QPalette::WindowText);
  // Markup is shown as typed, so the width measured from text() is the width drawn.
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  MakeFont();
}

void CXStatic::SetBkColor(const QColor& color) {
  QPalette p = palette();
  p.setColor(QPalette::Window, color);
  setPalette(p);
}

void CXStatic::SetTextColor(const QColor& color) {
  QPalette p = palette();
  p.setColor(QPalette::WindowText, color);
  setPalette(p);
}

QColor CXStatic::BkColor() const { return palette().color(QPalette::Window); }
QColor CXStatic::TextColor() const { return palette().color(QPalette::WindowText); }

void CXStatic::SetFontHeight(int height) {
  fontHeight_ = height;
  MakeFont();
}

void CXStatic::SetFontName(const QString& face) {
  fontName_ = face;
  MakeFont();
}

// Built from both stored values, so changing the height keeps the face and the other way round.
void CXStatic::MakeFont() { setFont(UiFont(fontHeight_, fontName_)); }

void CXStatic::SetShrinkToFit(bool on) {
  shrinkToFit_ = on;
  update();
}

int CXStatic::TextWidth() const { return QFontMetrics(font()).horizontalAdvance(text()); }

QFont CXStatic::DrawnFont() const {
  QFont f = font();
  if (!shrinkToFit_ || wordWrap()) return f;
  // The margin counts on both sides: 100 pixels with a margin of 5 leave 90. The loop stops at 9
  // pixels even if the text is still wider.
  const int room = contentsRect().width() - 2 * margin();
  while (f.pixelSize() > 9 && QFontMetrics(f).horizontalAdvance(text()) > room) f.setPixelSize(f.pixelSize() - 1);
  return f;
}

void CXStatic::paintEvent(QPaintEvent* event) {
  // Compares the full-size width, so text that fits keeps QLabel's normal drawing.
  if (!shrinkToFit_ || wordWrap() || TextWidth() <= contentsRect().width() - 2 * margin()) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  painter.setFont(DrawnFont());
  painter.setPen(palette().color(QPalette::WindowText));
  // Drawn on a single line within the same margins that DrawnFont measured against.
  painter.drawText(contentsRect().adjusted(margin(), 0, -margin(), 0), int(alignment()) | Qt::TextSingleLine, text());
}

}  // namespace qv
