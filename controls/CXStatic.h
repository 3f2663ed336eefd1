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
  // A one-line label whose text (a translation, a path) is wider than the
  // label is drawn in a smaller font rather than cut off.
  void SetShrinkToFit(bool on);
  // The text's width in the label's own font (what it needs unshrunk).
  int TextWidth() const;
  // The font the text is drawn in now: the label's, or a smaller one.
  QFont DrawnFont() const;
  const QString& FontName() const { return fontName_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void MakeFont();
  bool shrinkToFit_ = false;

  int id_ = 0;
  int fontHeight_ = 20;
  QString fontName_ = QStringLiteral("Segoe UI");
};

}  // namespace qv
