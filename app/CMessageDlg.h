// The application's only message box: a frameless 530 x 270 dialog with a
// blue band, the kind's icon, a heading (the title) and the message, and the
// buttons of its kind (see LayoutForMessage): Yes and No for the questions,
// Cancel and Share with help lines for a recognised error report, Ok
// otherwise. Escape does not close it; Enter presses the button that has the
// focus (the safe one, No for a question, to begin with, with its focus ring
// shown). Closing leaves the answer in JobState::dialogAnswerYes and
// messageKind at 0.
#pragma once

#include <QDialog>

#include <functional>
#include <string>

#include "controls/CGdiPlusBitmap.h"
#include "workflow/JobView.h"
#include "workflow/Messages.h"

namespace qv {

class CButtonST;
class CHyperLink;
class CXCmdBtn;
class CXStatic;

class CMessageDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 530;
  static constexpr int kHeight = 270;  // grows when the texts need more lines

  // Looks the texts up by their IDS_ keys (LoadText). `buttons` is what the
  // caller asked for; the buttons shown follow the kind and the text. A
  // detail (a path, an address, the system's reason) goes on its own line
  // under the text.
  CMessageDlg(int kind, const std::string& textKey, const std::string& titleKey, MessageButtons buttons,
              QWidget* parent = nullptr, const QString& detail = QString());
  ~CMessageDlg() override;

  int Kind() const { return kind_; }
  MessageButtons RequestedButtons() const { return requested_; }
  const MessageLayout& Layout() const { return layout_; }
  QString Text() const;
  QString Title() const;
  // True after the user chose Yes.
  bool AnsweredYes() const { return answeredYes_; }

  // Controls by role; null when the dialog has none. Each also carries an
  // object name for tests and tools: "yesButton", "noButton", "okButton",
  // "cancelButton", "shareButton", "closeButton", "helpLink".
  CXCmdBtn* Button(DialogButton which) const;
  CButtonST* CloseButton() const { return closeButton_; }
  CHyperLink* HelpLink() const { return helpLink_; }

  // How Share and the help link start the report tool; it returns false when
  // the tool could not be started (the dialog then stays open). Until one is
  // set, Share and the help link are shown disabled.
  static void SetReportStarter(std::function<bool()> starter);

  // Carries out a dialog command (343 Yes, 344 No, 342 close button, 345 Ok
  // or Cancel, 348 Share, 22320 help link).
  void OnCommand(int command);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void reject() override;

 private:
  CXCmdBtn* MakeButton(DialogButton which, bool blue, int x);
  void Place();

  int kind_;
  MessageButtons requested_;
  QString text_;
  QString title_;
  MessageLayout layout_;
  CGdiPlusBitmap icon_;
  bool answeredYes_ = false;
  bool closed_ = false;

  CButtonST* closeButton_ = nullptr;
  CXStatic* heading_ = nullptr;
  CXStatic* message_ = nullptr;
  CHyperLink* helpLink_ = nullptr;
  CXStatic* helpLine1_ = nullptr;
  CXStatic* helpLine2_ = nullptr;
  CXStatic* diskSpaceLine_ = nullptr;
  CXCmdBtn* buttons_[5] = {};
};

}  // namespace qv
