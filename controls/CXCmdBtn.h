// Command button drawn from artwork: four faces (normal, hover, pressed,
// disabled) with the caption drawn over them. Reachable by Tab, pressed with
// Enter or Space, hand cursor, its caption as accessible name.
#pragma once

#include <QPushButton>
#include <QString>

#include "controls/CGdiPlusBitmap.h"

namespace qv {

class CXCmdBtn : public QPushButton {
  Q_OBJECT

 public:
  enum class Face { Normal, Hover, Pressed, Disabled };

  explicit CXCmdBtn(QWidget* parent = nullptr, int id = 0);
  ~CXCmdBtn() override;

  // The control id that Command() carries.
  void SetId(int id) { id_ = id; }
  int Id() const { return id_; }
  // A wide button whose face carries no icon centres its caption.
  void SetCaptionCentred(bool centred) { captionCentred_ = centred; }

  // The four faces by artwork name (see ImagePath).
  void SetImages(const QString& normal, const QString& hover, const QString& pressed, const QString& disabled);
  void SetCaption(const QString& caption);
  QString Caption() const { return text(); }

  // Enables or disables the button; a button disabled here draws its
  // disabled face whatever the mouse does.
  void Enable(bool enable);
  bool IsDisabledFlag() const { return disabledFlag_; }

  // Hover group: of all the buttons with this flag, only the one last entered
  // by the mouse looks hovered.
  void SetHoverGroup(bool on) { hoverGroup_ = on; }
  // Hover notify: HoverNotify(id) is emitted when the mouse enters.
  void SetHoverNotify(bool on) { hoverNotify_ = on; }
  bool IsHovered() const { return hovered_; }
  // Drops the hover look (the mouse went to another button of the group).
  void ClearHover();

  // The face the next paint draws.
  Face CurrentFace() const;

  QSize sizeHint() const override;
  // True when the focus ring is drawn: the button has the focus and it did
  // not come from a mouse click.
  bool ShowsFocus() const { return hasFocus() && keyboardFocus_; }

 signals:
  // The button was pressed: its control id.
  void Command(int id);
  void HoverNotify(int id);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  int id_ = 0;
  bool captionCentred_ = false;
  CGdiPlusBitmap faces_[4];
  bool disabledFlag_ = false;
  bool hovered_ = false;
  bool hoverGroup_ = false;
  bool hoverNotify_ = false;
  // Whether the focus is shown (see ShowsFocusAfter); a click hides it.
  bool keyboardFocus_ = true;
};

}  // namespace qv
