/*
 * Builds and paints a fixed-size, frameless modal About dialog. The constructor creates two
 * buttons and four links, and each sends its control id to OnCommand, which either closes the
 * dialog or opens the page whose address PageKey names. PlaceLinks fits the links to their texts
 * and leaves the position of the upright rule in separatorX_, which paintEvent reads. The version
 * line is no widget: paintEvent draws it at the place VersionLinePlace picks for the screen's
 * resolution.
 */
#include "app/CAboutDlg.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "app/ExternalPrograms.h"
#include "app/WindowTexts.h"
#include "controls/CHyperLink.h"
#include "controls/CXCmdBtn.h"
#include "controls/Look.h"
#include "workflow/JobState.h"
#include "workflow/Localization.h"

#include "ProjectInfo.h"

namespace qv {

namespace {

const QColor kLinkColour(0x0C, 0x6F, 0xAD);
const QColor kBorder(0x56, 0x56, 0x56);
const QColor kRule(0xB4, 0xB4, 0xB4);
constexpr int kTextHeight = 16;

// The page address of each link.
const char* PageKey(int id) {
  // The default serves kAboutLinkId and also an id that has no case here, so the result is never
  // null.
  switch (id) {
    case CAboutDlg::kUninstallLinkId: return "IDS_UNINSTALL_URL";
    case CAboutDlg::kLicenseLinkId: return "IDS_LICENSE_URL";
    case CAboutDlg::kPolicyLinkId: return "IDS_POLICY_URL";
    default: return "IDS_URL_ABOUT";
  }
}

}  // namespace

CAboutDlg::VersionPlace CAboutDlg::VersionLinePlace(int dpi) {
  // The rows by resolution; a resolution between or beyond them takes the
  // nearest row, so the version is shown at every resolution.
  struct Row {
    int from, to;
    VersionPlace place;
  };
  static constexpr Row rows[] = {
      {96, 125, {20, 72, 77}},  {127, 150, {15, 67, 72}},  {152, 175, {10, 64, 69}},
      {177, 200, {14, 107, 65}}, {202, 250, {14, 117, 65}},
  };
  const Row* best = &rows[0];
  int bestDistance = 1 << 30;
  for (const Row& r : rows) {
    const int distance = dpi < r.from ? r.from - dpi : dpi > r.to ? dpi - r.to : 0;
    // Strictly less, so on a tie the earlier row stays: 126 is one away from both 125 and 127 and
    // takes the first row. A value inside a row has distance 0, and 300 ends at the last row.
    if (distance < bestDistance) {
      bestDistance = distance;
      best = &r;
    }
  }
  return best->place;
}

QString CAboutDlg::Version() {
  // A version text of blanks alone is trimmed to empty and so also gives "1.0".
  const QString v = QStringLiteral(QV_VERSION_TEXT).trimmed();
  return v.isEmpty() ? QStringLiteral("1.0") : v;
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("aboutBox"));
  setModal(true);
  setFixedSize(kWidth, kHeight);
  setWindowTitle(Text("IDS_ABOUT"));
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::white);
  setPalette(p);
  setAutoFillBackground(true);

  close_ = new CXCmdBtn(this, kCloseId);
  close_->setObjectName(QStringLiteral("closeButton"));
  close_->SetImages(QStringLiteral("about-close"), QStringLiteral("about-close"), QStringLiteral("about-close"),
                    QStringLiteral("about-close"));
  close_->SetHoverNotify(true);
  close_->setAccessibleName(Text("IDS_TIP_CLOSE"));
  close_->setToolTip(Text("IDS_TIP_CLOSE"));
  close_->setGeometry(kWidth - 25, 7, 18, 18);
  connect(close_, &CXCmdBtn::Command, this, &CAboutDlg::OnCommand);

  ok_ = new CXCmdBtn(this, kOkId);
  ok_->setObjectName(QStringLiteral("okButton"));
  ok_->SetImages(QStringLiteral("button-hover"), QStringLiteral("button-hover"), QStringLiteral("button-pressed"),
                 QStringLiteral("button-disabled"));
  SetTextKey(ok_, "IDS_OK");
  ok_->setGeometry(308, 135, 109, 43);
  ok_->setDefault(true);
  connect(ok_, &CXCmdBtn::Command, this, &CAboutDlg::OnCommand);

  // QRect counts both corner points as inside, so this place is 36 wide and 21 high, not 35 by 20.
  uninstall_ = MakeLink(kUninstallLinkId, "IDS_UNINSTALL_URL_TXT", QRect(QPoint(20, 99), QPoint(55, 119)));
  license_ = MakeLink(kLicenseLinkId, "IDS_LICENSE_URL_TXT", QRect(QPoint(20, 126), QPoint(60, 146)));
  policy_ = MakeLink(kPolicyLinkId, "IDS_POLICY_URL_TXT", QRect(QPoint(70, 126), QPoint(170, 146)));
  about_ = MakeLink(kAboutLinkId, "IDS_URL_ABOUT", QRect(QPoint(20, 151), QPoint(120, 171)));
  // Needs all four links, since it dereferences each of them.
  PlaceLinks();
  // Without a browser the links could only fail: they are shown, not offered.
  const bool browser = DesktopOpenerAvailable();
  for (CHyperLink* link : {uninstall_, license_, policy_, about_}) link->setEnabled(browser);
  ok_->setFocus();
}

CHyperLink* CAboutDlg::MakeLink(int id, const char* textKey, QRect place) {
  auto* link = new CHyperLink(this, id);
  link->setObjectName(QLatin1String(textKey));
  link->SetColours(kLinkColour, kLinkColour, kLinkColour, Qt::white);
  link->SetUnderline(true);
  link->SetFontHeight(kTextHeight);
  SetTextKey(link, textKey);
  link->setGeometry(place);
  connect(link, &CHyperLink::Command, this, &CAboutDlg::OnCommand);
  return link;
}

// The links keep their places and grow to their texts, which a translation
// may make longer than the places allow; the policy link and the rule
// before it move right of a longer licence text.
void CAboutDlg::PlaceLinks() {
  for (CHyperLink* link : {uninstall_, license_, policy_, about_})
    link->resize(qMax(link->width(), link->sizeHint().width()), link->height());
  // A licence link still 41 wide ends at 60, which puts the rule at 64 and the policy link at 71;
  // one ending at 90 gives 94 and 101.
  separatorX_ = qMax(63, license_->geometry().right() + 4);
  policy_->move(qMax(70, separatorX_ + 7), policy_->y());
  // Stops the policy link at x = 300, short of the OK button at 308; a longer text gets no more
  // room.
  policy_->resize(qMin(policy_->width(), 300 - policy_->x()), policy_->height());
}

CHyperLink* CAboutDlg::Link(int id) const {
  switch (id) {
    case kAboutLinkId: return about_;
    case kUninstallLinkId: return uninstall_;
    case kLicenseLinkId: return license_;
    case kPolicyLinkId: return policy_;
  }
  // The ids of OK and the close cross end here too, so callers must expect null.
  return nullptr;
}

QString CAboutDlg::VersionLineText() const {
  return Text("IDS_VERSION_TEXT") + QLatin1Char(' ') + Version();
}

// OK and the cross both accept, so exec() returns the same result for either. Other ids are taken
// as links.
void CAboutDlg::OnCommand(int id) {
  if (id == kOkId || id == kCloseId) {
    accept();
    return;
  }
  OpenPage(this, LoadText(PageKey(id)));
}

void CAboutDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Centres on the parent's top-level window, even when the parent is a child widget inside it.
  // The frame's centre is in screen coordinates; subtracting the box's own centre (217, 94) gives
  // its top left corner.
  if (QWidget* owner = parentWidget()) move(owner->window()->frameGeometry().center() - rect().center());
}

// startSystemMove returns false where the platform can't move the window, and the press then goes
// to QDialog.
void CAboutDlg::mousePressEvent(QMouseEvent* event) {
  // No caption: the box is moved by its body.
  if (event->button() == Qt::LeftButton && windowHandle() && windowHandle()->startSystemMove()) return;
  QDialog::mousePressEvent(event);
}

void CAboutDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  painter.fillRect(QRect(0, 0, width(), 2), kBorder);
  painter.fillRect(QRect(0, height() - 2, width(), 2), kBorder);
  painter.fillRect(QRect(0, 0, 2, height()), kBorder);
  painter.fillRect(QRect(width() - 2, 0, 2, height()), kBorder);
  painter.fillRect(QRect(2, 70, width() - 4, 1), kRule);
  painter.fillRect(QRect(separatorX_, 127, 2, 18), kRule);
  logo_.Draw(painter, QRectF(13, 13, 220, 44));

  painter.setPen(kLinkColour);
  painter.setFont(UiFont(kTextHeight));
  const QFontMetrics metrics(painter.font());
  const int dpi = screen() ? qRound(screen()->logicalDotsPerInchY()) : 96;
  const VersionPlace place = VersionLinePlace(dpi);
  const QString caption = Text("IDS_VERSION_TEXT");
  const int captionRight = place.captionX + metrics.horizontalAdvance(caption);
  // A longer caption (a translation) pushes the version right, never over it.
  const int versionX = qMax(place.versionX, captionRight + metrics.horizontalAdvance(QLatin1Char(' ')));
  painter.drawText(QRect(place.captionX, place.y, captionRight - place.captionX + 1, kTextHeight + 4),
                   Qt::AlignLeft | Qt::AlignVCenter, caption);
  painter.drawText(QRect(versionX, place.y, width() - versionX - 10, kTextHeight + 4),
                   Qt::AlignLeft | Qt::AlignVCenter, Version());
}

}  // namespace qv
