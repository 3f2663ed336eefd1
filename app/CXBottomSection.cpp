/*
 * Builds the controls of the bottom bar once, then switches stages by hiding all of them and
 * showing those the stage needs. Button clicks and the report link leave through the one Command
 * signal, so nothing is carried out here. Some controls share a place (Repair, Pause and Save on
 * the right; Back and Preview left of them), so a stage may show just one of each group.
 * resizeEvent places hidden and visible controls alike, and reads cancelOnRight_, which the stage
 * methods set, to know where Cancel stands. The two timers run independently of the stage shown.
 */
#include "app/CXBottomSection.h"

#include "app/WindowTexts.h"
#include "controls/CHyperLink.h"
#include "controls/CXCmdBtn.h"
#include "controls/CXStatic.h"
#include "controls/Look.h"

namespace qv {

namespace {
// These values hold blue in the high byte and red in the low one, so 0x0000FF is pure red, not
// blue.
const QColor kText = FromColorRef(0x4B4B4B);
const QColor kGreen = FromColorRef(0x228B22);
const QColor kRed = FromColorRef(0x0000FF);
}  // namespace

// Wires the click to Command with the button's own id, captured by value, so a new button needs no
// slot of its own. It still needs a case in Button() and a place in resizeEvent.
CXCmdBtn* CXBottomSection::MakeButton(int id, const char* key, const char* name) {
  auto* b = new CXCmdBtn(this, id);
  b->setObjectName(name);
  b->SetImages("button-normal", "button-hover", "button-pressed", "button-disabled");
  b->SetHoverGroup(true);
  SetTextKey(b, key);
  connect(b, &QAbstractButton::clicked, this, [this, id] { emit Command(id); });
  return b;
}

// Gives a label the common look; the constructor then overrides colour, font or alignment where a
// label differs.
CXStatic* CXBottomSection::MakeLabel(int id, int height, const char* name) {
  auto* l = new CXStatic(this, id);
  l->setObjectName(name);
  l->SetFontHeight(height);
  l->SetTextColor(kText);
  l->SetBkColor(Qt::white);
  l->SetShrinkToFit(true);
  return l;
}

CXBottomSection::CXBottomSection(QWidget* parent) : QWidget(parent) {
  setObjectName("bottomSection");
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);

  // Creation order is the Tab order: left to right as they stand.
  home_ = MakeButton(kHomeId, "IDS_HOME", "home");
  cancel_ = MakeButton(kCancelId, "IDS_CANCEL", "cancel");
  back_ = MakeButton(kBackId, "IDS_BACK", "back");
  preview_ = MakeButton(kPreviewId, "IDS_PREVIEW", "preview");
  repair_ = MakeButton(kRepairId, "IDS_REPAIR", "repair");
  pause_ = MakeButton(kPauseId, "IDS_PAUSE", "pause");
  save_ = MakeButton(kSaveId, "IDS_SAVE", "save");

  hint_ = MakeLabel(kHintId, 25, "hint");
  hint_->setAlignment(Qt::AlignCenter);
  SetTextKey(hint_, "IDS_CLICK_ADD");
  fileSelected_ = MakeLabel(kFileSelectedId, 20, "fileSelected");
  fileSelected_->SetFontName(QStringLiteral("Segoe UI Semibold"));
  fileSelected_->SetTextColor(kGreen);
  SetTextKey(fileSelected_, "IDS_FILE_SELECTED");
  // This label and path_ get no text here; the stage methods fill them with the file's label.
  corrupted_ = MakeLabel(kCorruptedId, 20, "corrupted");
  referenceLabel_ = MakeLabel(kReferenceLabelId, 20, "referenceLabel");
  SetTextKey(referenceLabel_, "IDS_CLICK_ADD");
  path_ = MakeLabel(kPathId, 20, "path");
  unable_ = MakeLabel(kUnableId, 25, "unable");
  unable_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  SetTextKey(unable_, "IDS_UNABLE_TXT");
  report_ = new CHyperLink(this, kReportLinkId);
  report_->setObjectName("report");
  report_->SetFontHeight(26);
  QColor link = FromColorRef(0xAD6F0C);
  report_->SetColours(link, link, link, Qt::white);
  SetTextKey(report_, "IDS_CLICK_HERE");
  connect(report_, &CHyperLink::Command, this, &CXBottomSection::Command);

  tick_.setInterval(kTickMs);
  connect(&tick_, &QTimer::timeout, this, &CXBottomSection::Tick);
  homeTimer_.setSingleShot(true);
  homeTimer_.setInterval(1000);
  connect(&homeTimer_, &QTimer::timeout, this, &CXBottomSection::HomeTimer);
  // Has to come last: HideAll reaches just the children that exist by then, and hint_ must have
  // been made.
  ShowHome();
}

// Gives null for an id that is not one of the seven buttons, the ids of labels and the report link
// included.
CXCmdBtn* CXBottomSection::Button(int id) const {
  switch (id) {
    case kRepairId: return repair_;
    case kPauseId: return pause_;
    case kSaveId: return save_;
    case kCancelId: return cancel_;
    case kBackId: return back_;
    case kPreviewId: return preview_;
    case kHomeId: return home_;
  }
  return nullptr;
}

// Works from the current size alone and ignores the event, so SetReference can call it with null.
// At a width of 1009 the right button starts at 851 and the left one at 707, which leaves a gap of
// 23 between them.
void CXBottomSection::resizeEvent(QResizeEvent*) {
  const int r = width(), b = height();
  const QRect right(r - 158, 27, 121, b - 54);
  const QRect left(r - 302, 27, 121, b - 54);
  repair_->setGeometry(right);
  pause_->setGeometry(right);
  save_->setGeometry(right);
  cancel_->setGeometry(cancelOnRight_ ? right : left);
  back_->setGeometry(left);
  preview_->setGeometry(left);
  home_->setGeometry(20, 27, 121, b - 54);
  // The hint is centred; it wraps where the window is narrow.
  const int hintW = qMin(760, r - 40);
  hint_->setWordWrap(hint_->TextWidth() > hintW);
  hint_->setGeometry((r - hintW) / 2, 10, hintW, b - 20);
  // The labels that echo the selection end before Back.
  fileSelected_->setGeometry(20, 7, r - 332, 24);
  // The reference stage's hint takes two lines where one is too short for it.
  const bool twoLines = referenceLabel_->TextWidth() > r - 332;
  referenceLabel_->setWordWrap(twoLines);
  // With a one-line hint the file label sits at 35 and the hint at the bottom; with two lines the
  // file label moves up to 6 so that the hint can start at 32. The width r - 332 from x 20 ends 10
  // short of Back.
  corrupted_->setGeometry(20, twoLines ? 6 : 35, r - 332, 24);
  referenceLabel_->setGeometry(20, twoLines ? 32 : b - 28, r - 332, twoLines ? b - 34 : 24);
  path_->setGeometry(20, 34, r - 332, 24);
  // The text and its link end before Preview, the link as wide as
  // its text; the text wraps onto two lines where it is short of room.
  const int linkW = qMin(report_->sizeHint().width() + 4, r - 302 - 10 - 160);
  const int linkX = r - 302 - 10 - linkW;
  report_->setGeometry(linkX, 27, linkW, b - 54);
  const int unableLeft = 20 + 121 + 10;
  const int unableW = qMax(60, linkX - 8 - unableLeft);
  unable_->setWordWrap(unable_->TextWidth() > unableW);
  unable_->setGeometry(linkX - 8 - unableW, 4, unableW, b - 8);
}

// Takes direct children only, so widgets inside a control keep their own state. A stage method
// must call this before it shows anything.
void CXBottomSection::HideAll() {
  for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) w->hide();
}

void CXBottomSection::ShowHome() {
  HideAll();
  SetTextKey(hint_, "IDS_CLICK_ADD");
  hint_->show();
}

void CXBottomSection::ShowFileSelected(bool quickTime, const QString& corruptedLabel) {
  HideAll();
  SetTextKey(fileSelected_, "IDS_FILE_SELECTED");
  fileSelected_->show();
  // A QuickTime file is echoed in the label that the reference stage uses too, other files in the
  // path label; both stand under the "file selected" line.
  CXStatic* echo = quickTime ? corrupted_ : path_;
  SetPlainText(echo, corruptedLabel);
  echo->setToolTip(corruptedLabel);
  echo->show();
  repair_->Enable(true);
  repair_->show();
  back_->Enable(true);
  back_->show();
}

void CXBottomSection::ShowRepairing() {
  HideAll();
  // Puts the caption back, as SetPauseCaption may have changed it during an earlier job.
  SetPauseCaption("IDS_PAUSE");
  pause_->Enable(true);
  pause_->show();
  // The flag keeps Cancel on the left, beside Pause, through later resizes; the next line moves it
  // at once, as no resize event comes with a change of stage.
  cancelOnRight_ = false;
  cancel_->setGeometry(width() - 302, 27, 121, height() - 54);
  cancel_->Enable(true);
  cancel_->show();
}

void CXBottomSection::ShowReference(const QString& corruptedLabel) {
  HideAll();
  SetPlainText(corrupted_, corruptedLabel);
  corrupted_->setToolTip(corruptedLabel);
  corrupted_->show();
  // Starts with no reference chosen: the red prompt is shown and Repair stays disabled until
  // SetReference is called with true.
  SetReference(false, QString());
  referenceLabel_->show();
  repair_->show();
  back_->Enable(true);
  back_->show();
}

void CXBottomSection::SetReference(bool chosen, const QString& referenceLabel) {
  if (chosen) {
    SetPlainText(referenceLabel_, referenceLabel);
    referenceLabel_->setToolTip(referenceLabel);
    referenceLabel_->SetTextColor(kText);
  } else {
    SetTextKey(referenceLabel_, "IDS_SELECT_REFERENCE");
    referenceLabel_->setToolTip(QString());
    referenceLabel_->SetTextColor(kRed);
  }
  // The new text may need one line or two, which decides where both labels go, so the layout is
  // done again after the text is set.
  resizeEvent(nullptr);
  repair_->Enable(chosen);
  repair_->show();
}

void CXBottomSection::ShowCompleted(bool preview, bool report) {
  HideAll();
  home_->Enable(true);
  home_->show();
  preview_->Enable(preview);
  preview_->setVisible(preview);
  save_->Enable(true);
  save_->show();
  // The sentence and its link belong together, so they appear or stay hidden as a pair.
  unable_->setVisible(report);
  report_->setVisible(report);
}

void CXBottomSection::ShowSaving() {
  HideAll();
  // Nothing else stands on the right while saving, so Cancel takes that place, and the flag holds
  // it there when the window is resized.
  cancelOnRight_ = true;
  cancel_->setGeometry(width() - 158, 27, 121, height() - 54);
  cancel_->Enable(true);
  cancel_->show();
}

// Call it after ShowSaving, whose HideAll would hide the label again.
void CXBottomSection::SetDestinationLabel(const QString& text) {
  SetPlainText(path_, text);
  path_->setToolTip(text);
  path_->show();
}

void CXBottomSection::SetPauseCaption(const std::string& textKey) { SetTextKey(pause_, textKey); }

void CXBottomSection::StartTickTimer() { tick_.start(); }
void CXBottomSection::StopTickTimer() { tick_.stop(); }
// The timer is single-shot: HomeTimer comes once, and a second call before that starts the second
// afresh.
void CXBottomSection::StartHomeTimer() { homeTimer_.start(); }

}  // namespace qv
