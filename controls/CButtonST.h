// Small image button drawn from two pieces of artwork, one while the mouse is
// over it and one otherwise, over its parent's background (the title-bar
// buttons, the message dialog's close button). Its tooltip is its accessible
// name; reachable by Tab, pressed with Enter or Space.
#pragma once

#include <QPushButton>
#include <QString>

#include "controls/CGdiPlusBitmap.h"

namespace qv {

class CButtonST : public QPushButton {
  Q_OBJECT

 public:
  explicit CButtonST(QWidget* parent = nullptr, int id = 0);

  void SetId(int id) { id_ = id; }
  int Id() const { return id_; }
  // Artwork names (see ImagePath): `in` while the mouse is over the button,
  // `out` otherwise.
  void SetBitmaps(const QString& in, const QString& out);
  void SetTooltipText(const QString& text);
  bool IsHovered() const { return hovered_; }
  // The artwork the next paint draws.
  const CGdiPlusBitmap& CurrentImage() const;

  QSize sizeHint() const override;
  bool ShowsFocus() const { return hasFocus() && keyboardFocus_; }

 signals:
  void Command(int id);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  int id_ = 0;
  CGdiPlusBitmap in_;
  CGdiPlusBitmap out_;
  bool hovered_ = false;
  // Whether the focus is shown (see ShowsFocusAfter); a click hides it.
  bool keyboardFocus_ = true;
};

}  // namespace qv
