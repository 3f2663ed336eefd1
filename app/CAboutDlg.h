// The About box: a frameless 435 x 190 dialog with the logo, the version
// line, four links whose texts and addresses come from the language file,
// an OK button and a close cross.
#pragma once

#include <QDialog>
#include <QString>


#include "controls/CGdiPlusBitmap.h"

namespace qv {

class CHyperLink;
class CXCmdBtn;

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 435;
  static constexpr int kHeight = 190;
  enum ControlId {
    kOkId = 1,
    kCloseId = 2,
    kAboutLinkId = 61215,
    kUninstallLinkId = 61216,
    kLicenseLinkId = 61217,
    kPolicyLinkId = 61218,
  };

  explicit CAboutDlg(QWidget* parent = nullptr);

  // Where the version line goes at a screen resolution (pixels per inch).
  struct VersionPlace {
    int captionX;
    int versionX;
    int y;
  };
  static VersionPlace VersionLinePlace(int dotsPerInch);
  // The program's version as the build knows it ("1.0" when it does not).
  static QString Version();

  CHyperLink* Link(int id) const;
  CXCmdBtn* OkButton() const { return ok_; }
  CXCmdBtn* CloseButton() const { return close_; }
  // What the version line shows: caption and version.
  QString VersionLineText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void OnCommand(int id);
  CHyperLink* MakeLink(int id, const char* textKey, QRect place);
  void PlaceLinks();

  CGdiPlusBitmapResource logo_{QStringLiteral("about-logo")};
  CXCmdBtn* ok_ = nullptr;
  CXCmdBtn* close_ = nullptr;
  CHyperLink* about_ = nullptr;
  CHyperLink* uninstall_ = nullptr;
  CHyperLink* license_ = nullptr;
  CHyperLink* policy_ = nullptr;
  int separatorX_ = 63;
};

}  // namespace qv
