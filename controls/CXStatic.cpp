#include "controls/CXStatic.h"

#include "controls/Look.h"

namespace qv {

CXStatic::CXStatic(QWidget* parent, int id) : CXStatic(QString(), parent, id) {}

CXStatic::CXStatic(const QString& text, QWidget* parent, int id) : QLabel(text, parent), id_(id) {
  // The background starts as the system's window colour.
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
  setForegroundRole(QPalette::WindowText);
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

void CXStatic::MakeFont() { setFont(UiFont(fontHeight_, fontName_)); }

}  // namespace qv
