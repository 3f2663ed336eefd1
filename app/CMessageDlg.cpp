#include "app/CMessageDlg.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "controls/CButtonST.h"
#include "controls/CHyperLink.h"
#include "controls/CXCmdBtn.h"
#include "controls/CXStatic.h"
#include "workflow/JobState.h"
#include "workflow/Localization.h"

namespace qv {

namespace {

const QColor kBand(0x31, 0x6C, 0xA3);
const QColor kFoot(0xEB, 0xEB, 0xEB);
const QColor kBorder(0xAC, 0xAC, 0xAC);
const QColor kText(0x4B, 0x4B, 0x4B);
const QColor kLink(0x0C, 0x6F, 0xAD);

constexpr int kBandHeight = 40;
constexpr int kFootHeight = 71;
constexpr int kBorderWidth = 4;
constexpr int kTextLeft = 125;
constexpr int kTextWidth = 395;  // 125..520
constexpr int kLineHeight = 21;
constexpr int kLeftButtonX = 228;
constexpr int kRightButtonX = 372;
constexpr int kButtonWidth = 121;
constexpr int kButtonHeight = 35;

std::function<bool()>& ReportStarter() {
  static std::function<bool()> starter;
  return starter;
}

QString Lookup(const std::string& key) { return QString::fromStdString(LoadText(key)); }

int CommandOf(DialogButton which) {
  switch (which) {
    case DialogButton::Yes: return kCommandYes;
    case DialogButton::No: return kCommandNo;
    case DialogButton::Ok:
    case DialogButton::Cancel: return kCommandOk;
    case DialogButton::Share: return kCommandShare;
  }
  return kCommandOk;
}

const char* CaptionKey(DialogButton which) {
  switch (which) {
    case DialogButton::Yes: return "IDS_YES";
    case DialogButton::No: return "IDS_NO";
    case DialogButton::Ok: return "IDS_OK";
    case DialogButton::Cancel: return "IDS_CANCEL";
    case DialogButton::Share: return "IDS_SHARE";
  }
  return "IDS_OK";
}

const char* ObjectName(DialogButton which) {
  switch (which) {
    case DialogButton::Yes: return "yesButton";
    case DialogButton::No: return "noButton";
    case DialogButton::Ok: return "okButton";
    case DialogButton::Cancel: return "cancelButton";
    case DialogButton::Share: return "shareButton";
  }
  return "okButton";
}

CXStatic* MakeLabel(QWidget* parent, int id, const QString& text, int height) {
  auto* label = new CXStatic(text, parent, id);
  label->SetBkColor(Qt::white);
  label->SetTextColor(kText);
  label->SetFontHeight(height);
  return label;
}

}  // namespace

void CMessageDlg::SetReportStarter(std::function<bool()> starter) { ReportStarter() = std::move(starter); }

CMessageDlg::CMessageDlg(int kind, const std::string& textKey, const std::string& titleKey,
                         MessageButtons buttons, QWidget* parent, const QString& detail)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      kind_(kind),
      requested_(buttons),
      text_(Lookup(textKey)),
      title_(Lookup(titleKey)),
      layout_(LayoutForMessage(kind, text_.toStdString())) {
  if (!detail.isEmpty()) text_ += QLatin1Char('\n') + detail;
  setModal(true);
  setWindowTitle(title_);
  setAccessibleName(title_);
  setAccessibleDescription(text_);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::white);
  setPalette(p);
  icon_.Load(layout_.warningIcon ? QStringLiteral("dialog-warning") : QStringLiteral("dialog-information"));

  closeButton_ = new CButtonST(this, kCommandClose);
  closeButton_->setObjectName(QStringLiteral("closeButton"));
  closeButton_->SetBitmaps(QStringLiteral("title-close-hover"), QStringLiteral("title-close"));
  closeButton_->SetTooltipText(Lookup("IDS_TIP_CLOSE"));
  closeButton_->setGeometry(494, 8, 24, 24);
  connect(closeButton_, &CButtonST::Command, this, &CMessageDlg::OnCommand);

  heading_ = MakeLabel(this, 61265, title_, 35);
  heading_->setObjectName(QStringLiteral("headingLabel"));
  heading_->SetShrinkToFit(true);
  message_ = MakeLabel(this, 61266, text_, 20);
  message_->setObjectName(QStringLiteral("textLabel"));
  message_->setWordWrap(true);
  message_->setTextFormat(Qt::PlainText);
  message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  if (layout_.helpLines) {
    helpLink_ = new CHyperLink(Lookup("IDS_CLICK_HERE"), this, 350000);
    helpLink_->setObjectName(QStringLiteral("helpLink"));
    helpLink_->SetColours(kLink, kLink, kLink, Qt::white);
    helpLink_->SetUnderline(true);
    helpLink_->SetFontHeight(20);
    connect(helpLink_, &CHyperLink::Command, this, &CMessageDlg::OnCommand);
    helpLine1_ = MakeLabel(this, 61280, Lookup("IDS_CLICK_HERE_1"), 20);
    helpLine1_->setWordWrap(true);
    helpLine2_ = MakeLabel(this, 61281, Lookup("IDS_CLICK_HERE_2"), 20);
    helpLine2_->setWordWrap(true);
  } else if (layout_.diskSpaceLine) {
    diskSpaceLine_ = MakeLabel(this, 61280, Lookup("IDS_ERROR10"), 20);
    diskSpaceLine_->setObjectName(QStringLiteral("diskSpaceLine"));
    diskSpaceLine_->setWordWrap(true);
  }

  // One button sits on the right; two share the row, the first on the left.
  // The right one is drawn blue, the left one white turning blue under the
  // mouse.
  const auto& order = layout_.buttons;
  for (size_t i = 0; i < order.size(); ++i) {
    const bool right = i + 1 == order.size();
    MakeButton(order[i], right, right ? kRightButtonX : kLeftButtonX);
  }

  // Share and the help link need the report tool.
  if (!ReportStarter()) {
    if (CXCmdBtn* share = Button(DialogButton::Share)) share->Enable(false);
    if (helpLink_) {
      // The lines invite to send a report: not without the tool.
      helpLink_->setEnabled(false);
      for (QWidget* w : {static_cast<QWidget*>(helpLink_), static_cast<QWidget*>(helpLine1_),
                         static_cast<QWidget*>(helpLine2_)})
        w->hide();
    }
  }

  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
  Place();
}

CMessageDlg::~CMessageDlg() {
  // A dialog that goes away unanswered (its owner closed) still ends the message.
  if (!closed_ && isVisible()) GetJobState().messageKind = 0;
}

CXCmdBtn* CMessageDlg::MakeButton(DialogButton which, bool blue, int x) {
  auto* button = new CXCmdBtn(this, CommandOf(which));
  button->setObjectName(QLatin1String(ObjectName(which)));
  if (blue)
    button->SetImages(QStringLiteral("button-hover"), QStringLiteral("button-hover"),
                      QStringLiteral("button-pressed"), QStringLiteral("button-disabled"));
  else
    button->SetImages(QStringLiteral("button-normal"), QStringLiteral("button-hover"),
                      QStringLiteral("button-pressed"), QStringLiteral("button-disabled"));
  button->SetCaption(Lookup(CaptionKey(which)));
  // Enter is the dialog's own Ok action, whichever button has the focus.
  button->setAutoDefault(false);
  button->setGeometry(x, 0, kButtonWidth, kButtonHeight);
  connect(button, &CXCmdBtn::Command, this, &CMessageDlg::OnCommand);
  buttons_[int(which)] = button;
  return button;
}

CXCmdBtn* CMessageDlg::Button(DialogButton which) const { return buttons_[int(which)]; }

QString CMessageDlg::Text() const { return text_; }
QString CMessageDlg::Title() const { return title_; }

// The layout's places, with every text given the lines it needs: a long
// message or a long translation pushes the lines below it down and makes the
// dialog taller instead of running over them.
void CMessageDlg::Place() {
  heading_->setGeometry(kTextLeft, 80, 390, 35);
  const int messageHeight = qMax(kLineHeight, message_->heightForWidth(kTextWidth));
  int y = 117;
  message_->setGeometry(kTextLeft, y, kTextWidth, messageHeight);
  y += messageHeight;
  if (helpLink_ && !helpLink_->isHidden()) {
    const int linkWidth = qMin(kTextWidth, helpLink_->sizeHint().width());
    helpLink_->setGeometry(kTextLeft, y, linkWidth, kLineHeight);
    const int restLeft = kTextLeft + linkWidth + 4;
    const int restWidth = kTextLeft + kTextWidth - restLeft;
    if (restWidth >= 60 && helpLine1_->heightForWidth(restWidth) <= kLineHeight) {
      helpLine1_->setGeometry(restLeft, y, restWidth, kLineHeight);
      y += kLineHeight;
    } else {
      y += kLineHeight;
      const int h = qMax(kLineHeight, helpLine1_->heightForWidth(kTextWidth));
      helpLine1_->setGeometry(kTextLeft, y, kTextWidth, h);
      y += h;
    }
    const int h2 = qMax(kLineHeight, helpLine2_->heightForWidth(kTextWidth));
    helpLine2_->setGeometry(kTextLeft, y, kTextWidth, h2);
    y += h2;
  } else if (diskSpaceLine_) {
    const int h = qMax(kLineHeight, diskSpaceLine_->heightForWidth(kTextWidth));
    diskSpaceLine_->setGeometry(kTextLeft, y, kTextWidth, h);
    y += h;
  }
  const int footTop = qMax(kHeight - kFootHeight, y + 20);
  for (CXCmdBtn* button : buttons_)
    if (button) button->move(button->x(), footTop + 18);
  setFixedSize(kWidth, footTop + kFootHeight);

  // Tab goes through the buttons from left to right, then the link and the
  // close button; the right button (Ok, No, or Share) starts with the focus,
  // or Cancel when Share cannot be used.
  QWidget* first = nullptr;
  for (DialogButton which : layout_.buttons) {
    CXCmdBtn* button = Button(which);
    if (button->isEnabled()) first = button;
  }
  if (first) first->setFocus(Qt::OtherFocusReason);
}

void CMessageDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  GetJobState().messageKind = kind_;
  // Centred on the owner's window, or on the screen without one.
  QRect area;
  if (QWidget* owner = parentWidget())
    area = owner->window()->frameGeometry();
  else if (QScreen* screen = QGuiApplication::primaryScreen())
    area = screen->availableGeometry();
  if (area.isValid()) move(area.center() - rect().center());
}

void CMessageDlg::OnCommand(int command) {
  if (closed_) return;
  if (command == kCommandShare || command == kCommandHelpLink) {
    // Share and the link start the report tool and close; without it the
    // dialog stays open and nothing changes.
    if (!ReportStarter() || !ReportStarter()()) return;
  }
  if (!ApplyDialogCommand(command)) return;
  answeredYes_ = command == kCommandYes;
  closed_ = true;
  done(0);
}

void CMessageDlg::reject() {
  // Escape and the window manager's close request leave the dialog open: the
  // user answers with its buttons.
}

void CMessageDlg::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      // Enter answers with the button that shows the focus, as Space does;
      // only without one is it the dialog's Ok action (No for a question).
      QWidget* focused = focusWidget();
      if (auto* button = qobject_cast<CXCmdBtn*>(focused); button && button->isVisible() && button->isEnabled()) {
        OnCommand(button->Id());
        return;
      }
      if (auto* close = qobject_cast<CButtonST*>(focused); close && close->isVisible()) {
        OnCommand(close->Id());
        return;
      }
      if (auto* link = qobject_cast<CHyperLink*>(focused); link && link->isVisible() && link->isEnabled()) {
        OnCommand(link->CommandId());
        return;
      }
      OnCommand(kCommandOk);
      return;
    }
    case Qt::Key_Escape:
      event->accept();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

bool CMessageDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape) {
      keyPressEvent(key);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void CMessageDlg::mousePressEvent(QMouseEvent* event) {
  // The dialog has no caption of its own: it is moved by its body.
  if (event->button() == Qt::LeftButton && windowHandle()) {
    windowHandle()->startSystemMove();
    return;
  }
  QDialog::mousePressEvent(event);
}

void CMessageDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect all = rect();
  painter.fillRect(all, Qt::white);
  painter.fillRect(QRect(0, 0, all.width(), kBandHeight), kBand);
  painter.fillRect(QRect(0, all.height() - kFootHeight, all.width(), kFootHeight), kFoot);
  painter.fillRect(QRect(0, 0, all.width(), kBorderWidth), kBorder);
  painter.fillRect(QRect(0, all.height() - kBorderWidth, all.width(), kBorderWidth), kBorder);
  painter.fillRect(QRect(0, 0, kBorderWidth, all.height()), kBorder);
  painter.fillRect(QRect(all.width() - kBorderWidth, 0, kBorderWidth, all.height()), kBorder);
  icon_.Draw(painter, QRectF(30, 89, 70, 62));
}

}  // namespace qv
