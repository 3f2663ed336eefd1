// Label with its own background colour, text colour and font. The font is a
// layout height and face name (see UiFont); changing either re-creates it.
#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

namespace qv {

class CXStatic : public QLabel {
  Q_OBJECT

 public:
  explicit CXStatic(QWidget* parent = nullptr, int id = 0);
  explicit CXStatic(const QString& text, QWidget* parent = nullptr, int id = 0);

  void SetId(int id) { id_ = id; }
  int Id() const { return id_; }

  void SetBkColor(const QColor& color);
  void SetTextColor(const QColor& color);
  void SetFontHeight(int height);
  void SetFontName(const QString& face);
  QColor BkColor() const;
  QColor TextColor() const;
  int FontHeight() const { return fontHeight_; }
  const QString& FontName() const { return fontName_; }

 private:
  void MakeFont();

  int id_ = 0;
  int fontHeight_ = 20;
  QString fontName_ = QStringLiteral("Segoe UI");
};

}  // namespace qv
