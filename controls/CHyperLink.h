// A clickable line of text: link colours for normal, visited and hovered,
// optional underline, a tooltip that waits 1.2 s and stays 1.6 s, the hand
// cursor. A click (or Enter/Space when it has the focus) emits Command with
// its control id as a command carries it: the low 16 bits.
#pragma once

#include <QColor>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace qv {

class CHyperLink : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTooltipDelayMs = 1200;
  static constexpr int kTooltipShowMs = 1600;

  explicit CHyperLink(QWidget* parent = nullptr, int id = 0);
  CHyperLink(const QString& text, QWidget* parent = nullptr, int id = 0);

  void SetId(int id) { id_ = id; }
  int Id() const { return id_; }
  // The id a command from this link carries.
  int CommandId() const { return id_ & 0xFFFF; }

  void SetText(const QString& text);
  const QString& Text() const { return text_; }
  void SetColours(const QColor& normal, const QColor& visited, const QColor& hover, const QColor& background);
  void SetUnderline(bool underline);
  void SetTooltipText(const QString& text);
  const QString& TooltipText() const { return tooltip_; }
  // The font as a layout height and face (see UiFont).
  void SetFontHeight(int height, const QString& face = QStringLiteral("Segoe UI"));

  bool IsVisited() const { return visited_; }
  bool IsHovered() const { return hovered_; }
  // The colour the text is drawn in now.
  QColor CurrentTextColour() const;

  QSize sizeHint() const override;
  // What a click does (also a screen reader's "press").
  void Activate();

 signals:
  void Command(int id);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void ShowTooltip();

  int id_ = 0;
  QString text_;
  QString tooltip_;
  QColor normal_{0x0C, 0x6F, 0xAD};
  QColor visitedColour_{0x0C, 0x6F, 0xAD};
  QColor hover_{0x0C, 0x6F, 0xAD};
  QColor background_{Qt::white};
  bool underline_ = true;
  bool visited_ = false;
  bool hovered_ = false;
  QTimer tooltipTimer_;
};

}  // namespace qv
