/*
 * Runs the middle of the window: it creates the controls of all stages up front, and a stage
 * method hides them all, shows its own and picks the picture. Clicks leave as signals, and status,
 * progress and times come in through the setters, so no job logic lives here. The picture is
 * painted by paintEvent from picture_ and is not a child widget, so hiding the children does not
 * remove it. resizeEvent sets the places of all controls, hidden ones too, from the window size
 * and the widths of the translated captions.
 */
#include "app/CXContainer.h"

#include <QLocale>
#include <QPainter>
#include <QRegularExpression>

#include "app/WindowTexts.h"
#include "controls/CHyperLink.h"
#include "controls/CXCmdBtn.h"
#include "controls/CXProgressBar.h"
#include "controls/CXStatic.h"
#include "controls/Look.h"
#include "workflow/FileSelection.h"
#include "workflow/Localization.h"

namespace qv {

namespace {
// The order of the rows. ShowInformation lists its values in the same order, so a row added or
// moved here must be added or moved there as well.
constexpr const char* kInfoKeys[CXContainer::kInfoRows] = {"IDS_FILE_NAME", "IDS_SIZE",         "IDS_TRACK",
                                                           "IDS_CODEC",     "IDS_US_PER_FRAME", "IDS_DURATION"};
// Stands in both time fields from the start of a job until SetTimes brings real values.
constexpr const char* kZeroTime = " 00:00:00";

// The locale of the window's language, for the way it writes numbers.
QLocale LanguageLocale() {
  // The language is known by its file name without folder and extension, and the comparison is
  // case-sensitive. Any other name falls through to British English, which writes a decimal point.
  const std::string name = CurrentLanguagePath().stem().string();
  if (name == "French") return QLocale(QLocale::French, QLocale::France);
  if (name == "German") return QLocale(QLocale::German, QLocale::Germany);
  if (name == "Italian") return QLocale(QLocale::Italian, QLocale::Italy);
  if (name == "Spanish") return QLocale(QLocale::Spanish, QLocale::Spain);
  if (name == "Portuguese") return QLocale(QLocale::Portuguese, QLocale::Portugal);
  return QLocale(QLocale::English, QLocale::UnitedKingdom);
}

// A value such as ": 0.32 MB" or ": 25.00 fps" with its decimal point as
// the window's language writes it (": 0,32 MB" in German).
QString LocalNumbers(const std::string& value) {
  QString text = QString::fromStdString(value);
  // Matches a point only between two digits, so a full stop after a word or at the end stays. The
  // digits are captured and put back around the new sign: "25.00" becomes "25,00" in German. The
  // pattern is static so that it is built once.
  static const QRegularExpression number(QStringLiteral("(\\d)\\.(\\d)"));
  const QString point = LanguageLocale().decimalPoint();
  return text.replace(number, QStringLiteral("\\1") + point + QStringLiteral("\\2"));
}

// Layout of the section (1009 x 312 in the window's normal size): the picture
// on the left, the controls of the stage on the right; the information panel
// in the middle.
constexpr int kPictureX = 40, kPictureW = 400, kPictureH = 200;
constexpr int kButtonW = 292, kButtonH = 70;
// kInfoCaptionW is the least width of a caption and kInfoValueW the greatest width of a value;
// resizeEvent widens the one and narrows the other as the texts and the window require.
constexpr int kInfoX = 250, kInfoCaptionW = 150, kInfoValueX = 160, kInfoValueW = 420, kRowPitch = 40, kRowH = 24;
}  // namespace

// The id and object name need not be unique: percent_ and infoNote_ both pass 0, and the
// information rows share their names, so a row is told apart by its id.
CXStatic* CXContainer::MakeLabel(int id, int height, const char* name, bool semibold) {
  auto* label = new CXStatic(this, id);
  label->setObjectName(name);
  label->SetFontHeight(height);
  if (semibold) label->SetFontName(QStringLiteral("Segoe UI Semibold"));
  label->SetTextColor(FromColorRef(0x4B4B4B));
  label->SetBkColor(Qt::white);
  label->SetShrinkToFit(true);
  return label;
}

CXContainer::CXContainer(QWidget* parent) : QWidget(parent) {
  setObjectName("middleSection");
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);

  addFile_ = new CXCmdBtn(this, kAddFileId);
  addFile_->setObjectName("addFile");
  // The images go in the order normal, hover, pressed, disabled. This button reuses two of them,
  // so its image is the same enabled or disabled.
  addFile_->SetImages("add-file", "add-file-hover", "add-file-hover", "add-file");
  SetTextKey(addFile_, "IDS_ADD_FILE");
  connect(addFile_, &QAbstractButton::clicked, this, &CXContainer::AddFileRequested);

  reference_ = new CXCmdBtn(this, kReferenceId);
  reference_->setObjectName("reference");
  reference_->SetImages("add-file", "add-file-hover", "add-file-hover", "add-file");
  SetTextKey(reference_, "IDS_CHOOSE_REFERENCE_MOV_FILE");
  connect(reference_, &QAbstractButton::clicked, this, &CXContainer::ReferenceRequested);

  withoutReference_ = new CXCmdBtn(this, kWithoutReferenceId);
  withoutReference_->setObjectName("withoutReference");
  withoutReference_->SetImages("button-normal", "button-hover", "button-pressed", "button-disabled");
  withoutReference_->SetCaptionCentred(true);
  SetTextKey(withoutReference_, "IDS_REPAIR_WITHOUT_REFERENCE");
  connect(withoutReference_, &QAbstractButton::clicked, this, &CXContainer::WithoutReferenceRequested);

  whyHealthy_ = new CHyperLink(this, kWhyHealthyId);
  whyHealthy_->setObjectName("whyHealthy");
  whyHealthy_->SetFontHeight(16);
  QColor link = FromColorRef(0xAD6F0C);
  whyHealthy_->SetColours(link, link, link, Qt::white);
  SetTextKey(whyHealthy_, "IDS_WHY_HEALTHY");
  connect(whyHealthy_, &CHyperLink::Command, this, &CXContainer::WhyHealthyRequested);

  status_ = MakeLabel(kStatusId, 20, "status");
  progress_ = new CXProgressBar(this);
  progress_->setObjectName("progress");
  progress_->SetColors(FromColorRef(0xEF8700), FromColorRef(0xF7F7F7));
  percent_ = MakeLabel(0, 20, "percentage");
  startLabel_ = MakeLabel(kStartLabelId, 20, "startLabel");
  SetTextKey(startLabel_, "IDS_START_TIME");
  startValue_ = MakeLabel(kStartValueId, 20, "startValue");
  elapsedLabel_ = MakeLabel(kElapsedLabelId, 20, "elapsedLabel");
  SetTextKey(elapsedLabel_, "IDS_ELAPSED_TIME");
  elapsedValue_ = MakeLabel(kElapsedValueId, 20, "elapsedValue");
  for (int row = 0; row < kInfoRows; ++row) {
    // A row takes two ids in a row, caption first: row 2 has kFirstInfoId + 4 for its caption and
    // kFirstInfoId + 5 for its value.
    infoCaption_[row] = MakeLabel(kFirstInfoId + 2 * row, 20, "infoCaption", true);
    SetTextKey(infoCaption_[row], kInfoKeys[row]);
    infoValue_[row] = MakeLabel(kFirstInfoId + 2 * row + 1, 20, "infoValue", true);
  }
  infoNote_ = MakeLabel(0, 20, "infoNote");
  // Comes last because it hides the children made so far and then shows Add file; a control
  // created after it would miss the hiding.
  ResetMiddleSection();
}

int CXContainer::PictureWidth() const {
  // The picture gives way first when the window is narrower than its normal
  // size (a small screen, a large scale).
  return qBound(200, (width() - 609) + 200, kPictureW);
}

// The event is not read, so ShowReference can call this with null to lay out again without a
// change of size.
void CXContainer::resizeEvent(QResizeEvent*) {
  const int h = height();
  const int rightX = kPictureX + PictureWidth() + 40;
  // Centres the button in the space right of the picture. At 1009 wide that space starts at 480,
  // and (1009 - 20 - 480 - 292) / 2 = 108 puts the button at 588. qMax keeps it from sliding over
  // the picture when room is short.
  const int buttonX = rightX + qMax(0, (width() - 20 - rightX - kButtonW) / 2);
  const int buttonY = (h - kButtonH) / 2 - 10;
  addFile_->setGeometry(buttonX, buttonY, kButtonW, kButtonH);
  // The layout depends on whether this button is shown, so it must be run again after that
  // changes, as ShowReference does.
  if (withoutReference_->isVisible()) {
    // Both ways of the reference stage, one above the other.
    const int top = (h - (2 * kButtonH + 12 + 14 + 22)) / 2;
    // The stack of two buttons, gaps and link is 188 high. In a section 312 high it starts at 62,
    // with the second button at 144 and the link at 228.
    reference_->setGeometry(buttonX, top, kButtonW, kButtonH);
    withoutReference_->setGeometry(buttonX, top + kButtonH + 12, kButtonW, kButtonH);
    whyHealthy_->setGeometry(buttonX, top + 2 * kButtonH + 12 + 14, kButtonW, 22);
  } else {
    reference_->setGeometry(buttonX, buttonY, kButtonW, kButtonH);
    withoutReference_->setGeometry(buttonX, buttonY + kButtonH + 12, kButtonW, kButtonH);
    whyHealthy_->setGeometry(buttonX, buttonY + kButtonH + 14, kButtonW, 22);
  }

  // The block of status, bar and times is centred as 190 high. The bar ends 110 before the right
  // edge and the percentage starts 100 before it, which leaves 10 between them.
  const int top = (h - 190) / 2;
  status_->setGeometry(rightX, top, width() - rightX - 20, 28);
  progress_->setGeometry(rightX, top + 50, width() - rightX - 110, 22);
  percent_->setGeometry(width() - 100, top + 48, 80, 26);
  // The time captions as wide as their longest translation needs.
  const int captionW = qMax(180, qMax(startLabel_->TextWidth(), elapsedLabel_->TextWidth()) + 12);
  startLabel_->setGeometry(rightX, top + 100, captionW, 26);
  startValue_->setGeometry(rightX + captionW, top + 100, 160, 26);
  elapsedLabel_->setGeometry(rightX, top + 140, captionW, 26);
  elapsedValue_->setGeometry(rightX + captionW, top + 140, 160, 26);

  // The information panel: captions as wide as the longest needs, the
  // block centred where the window is narrow.
  int infoCaptionW = kInfoCaptionW;
  for (CXStatic* caption : infoCaption_) infoCaptionW = qMax(infoCaptionW, caption->TextWidth() + 12);
  const int valueOffset = infoCaptionW + 10;
  // Caption, gap and value are centred as one block, but start no further right than 270 and no
  // further left than 20. With captions of 150 in a width of 1009 the block starts at (1009 - 160
  // - 420) / 2 = 214.
  const int infoLeft = qMax(20, qMin(kInfoX + 20, (width() - valueOffset - kInfoValueW) / 2));
  const int valueW = qMin(kInfoValueW, width() - 20 - infoLeft - valueOffset);
  // Just the rows count for the centring. Six rows take 40 * 5 + 24 = 224, so at a height of 312
  // they start at 44; the note follows one pitch below the last row, at 284, and ends at 308.
  const int infoTop = (h - (kRowPitch * (kInfoRows - 1) + kRowH)) / 2;
  for (int row = 0; row < kInfoRows; ++row) {
    int y = infoTop + row * kRowPitch;
    infoCaption_[row]->setGeometry(infoLeft, y, infoCaptionW, kRowH);
    infoValue_[row]->setGeometry(infoLeft + valueOffset, y, valueW, kRowH);
  }
  infoNote_->setGeometry(infoLeft, infoTop + kInfoRows * kRowPitch, valueOffset + valueW, kRowH);
}

void CXContainer::paintEvent(QPaintEvent*) {
  // Picture::None leaves the pointer null, and then just the white background is seen.
  const CGdiPlusBitmap* picture = picture_ == Picture::Idle      ? &idlePicture_
                                  : picture_ == Picture::Working ? &workingPicture_
                                                                 : nullptr;
  if (!picture) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // Keeps the picture's proportions as PictureWidth shrinks it: 400 gives 200 and 300 gives 150.
  // The multiplication must come first, as kPictureH / kPictureW alone is 0 in whole numbers.
  const int w = PictureWidth(), h = w * kPictureH / kPictureW;
  picture->Draw(p, QRectF(kPictureX, (height() - h) / 2.0, w, h));
}

void CXContainer::SetPicture(Picture p) {
  picture_ = p;
  // Asks for a repaint; without it the old picture would stay until something else caused one.
  update();
}

// Leaves picture_ as it is, so the stage methods set the picture themselves after calling this.
void CXContainer::HideAll() {
  for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) w->hide();
}

void CXContainer::ResetMiddleSection() {
  HideAll();
  addFile_->Enable(true);
  addFile_->show();
  SetPicture(Picture::Idle);
}

void CXContainer::ShowHome() { ResetMiddleSection(); }

void CXContainer::ShowFileSelected(bool quickTime) {
  HideAll();
  // A QuickTime/MP4 file may still need a reference; an AVI file can be
  // exchanged for another one with Add file.
  addFile_->setVisible(!quickTime);
  // Changes the enabled state alone; the button stays hidden until ShowReference shows it.
  reference_->Enable(quickTime);
  SetPicture(Picture::Idle);
}

// Shared by repairing and saving. The caller hides the other controls and sets the status text
// first; this clears what the previous job left in the bar, the percentage and the times.
void CXContainer::ShowProgressControls() {
  progress_->SetPosition(0);
  progress_->ResetFill();
  // Written directly, because SetProgress leaves the text alone when the bar reports no change,
  // and an old "100%" could stay.
  SetPlainText(percent_, QStringLiteral("0%"));
  progress_->setAccessibleName(Text("IDS_CLI_PERCENT"));
  SetPlainText(startValue_, kZeroTime);
  SetPlainText(elapsedValue_, kZeroTime);
  // The casts give the list one element type; pointers to different control classes would not
  // compile here.
  for (QWidget* w : {static_cast<QWidget*>(status_), static_cast<QWidget*>(progress_),
                     static_cast<QWidget*>(percent_), static_cast<QWidget*>(startLabel_),
                     static_cast<QWidget*>(startValue_), static_cast<QWidget*>(elapsedLabel_),
                     static_cast<QWidget*>(elapsedValue_)})
    w->show();
  SetPicture(Picture::Working);
}

void CXContainer::ShowRepairing(bool quickTime) {
  HideAll();
  // The text must be set anew for each job, since SetStatusText and ShowSaving write to the same
  // label.
  SetTextKey(status_, quickTime ? "IDS_PLEASE_WAIT_ANALYSING" : "IDS_PLEASE_WAIT");
  ShowProgressControls();
}

void CXContainer::ShowReference(bool ownSettings) {
  HideAll();
  reference_->Enable(true);
  reference_->show();
  // Without own settings the second button is both disabled and hidden, and choosing a reference
  // is the one way on from this section.
  withoutReference_->Enable(ownSettings);
  withoutReference_->setVisible(ownSettings);
  whyHealthy_->show();
  // Must follow setVisible, because the layout asks whether the second button is visible to choose
  // between one button and two.
  resizeEvent(nullptr);
  SetPicture(Picture::Idle);
}

void CXContainer::ShowInformation(const FileInformation& info) {
  HideAll();
  progress_->ResetFill();
  // Same order as kInfoKeys, as both are indexed by row. The pointers refer to the caller's object
  // and are used during this call only.
  const std::string* values[kInfoRows] = {&info.fileName, &info.size, &info.tracks,
                                          &info.codec,    &info.rate, &info.duration};
  for (int row = 0; row < kInfoRows; ++row) {
    // The name is the file's own; the numbers follow the language.
    SetPlainText(infoValue_[row], row == 0 ? QString::fromStdString(*values[row]) : LocalNumbers(*values[row]));
    infoCaption_[row]->show();
    infoValue_[row]->show();
  }
  SetPlainText(infoNote_, QString::fromStdString(info.note));
  // An empty note is hidden, and setVisible also brings the label back for the next file that has
  // one.
  infoNote_->setVisible(!info.note.empty());
  SetPicture(Picture::None);
}

void CXContainer::ShowSaving() {
  HideAll();
  SetTextKey(status_, "IDS_PLEASE_WAIT_SAVING");
  ShowProgressControls();
}

// Replaces the stage's own status text, so call it after ShowRepairing or ShowSaving, which set
// that text again.
void CXContainer::SetStatusText(const QString& text) { SetPlainText(status_, text); }

void CXContainer::SetProgress(int percent) {
  // Stops when the bar reports no change, so frequent calls with the same value do not rewrite the
  // label.
  if (!progress_->SetPosition(percent)) return;
  // The doubled sign prints one percent sign: 42 gives "42%".
  SetPlainText(percent_, QString::asprintf("%i%%", percent));
}

// Takes both texts ready for display and does not format them. ShowProgressControls sets them back
// to zero when the next job starts.
void CXContainer::SetTimes(const QString& start, const QString& elapsed) {
  SetPlainText(startValue_, start);
  SetPlainText(elapsedValue_, elapsed);
}

}  // namespace qv
