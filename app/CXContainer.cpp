#include "app/CXContainer.h"

#include <QPainter>

#include "app/WindowTexts.h"
#include "controls/CHyperLink.h"
#include "controls/CXCmdBtn.h"
#include "controls/CXProgressBar.h"
#include "controls/CXStatic.h"
#include "controls/Look.h"
#include "workflow/FileSelection.h"

namespace qv {

namespace {
constexpr const char* kInfoKeys[CXContainer::kInfoRows] = {"IDS_FILE_NAME", "IDS_SIZE",         "IDS_TRACK",
                                                           "IDS_CODEC",     "IDS_US_PER_FRAME", "IDS_DURATION"};
constexpr const char* kZeroTime = " 00:00:00";

// Layout of the section (1009 x 312 in the window's normal size): the picture
// on the left, the controls of the stage on the right; the information panel
// in the middle.
constexpr int kPictureX = 40, kPictureW = 400, kPictureH = 200;
constexpr int kRightX = 480;
constexpr int kButtonW = 292, kButtonH = 70;
constexpr int kInfoX = 250, kInfoCaptionW = 150, kInfoValueX = 160, kInfoValueW = 420, kRowPitch = 40, kRowH = 24;
}  // namespace

CXStatic* CXContainer::MakeLabel(int id, int height, const char* name, bool semibold) {
  auto* label = new CXStatic(this, id);
  label->setObjectName(name);
  label->SetFontHeight(height);
  if (semibold) label->SetFontName(QStringLiteral("Segoe UI Semibold"));
  label->SetTextColor(FromColorRef(0x4B4B4B));
  label->SetBkColor(Qt::white);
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
    infoCaption_[row] = MakeLabel(kFirstInfoId + 2 * row, 20, "infoCaption", true);
    SetTextKey(infoCaption_[row], kInfoKeys[row]);
    infoValue_[row] = MakeLabel(kFirstInfoId + 2 * row + 1, 20, "infoValue", true);
  }
  infoNote_ = MakeLabel(0, 20, "infoNote");
  ResetMiddleSection();
}

void CXContainer::resizeEvent(QResizeEvent*) {
  const int h = height();
  const int buttonX = kRightX + (width() - 20 - kRightX - kButtonW) / 2;
  const int buttonY = (h - kButtonH) / 2 - 10;
  addFile_->setGeometry(buttonX, buttonY, kButtonW, kButtonH);
  if (withoutReference_->isVisible()) {
    // Both ways of the reference stage, one above the other.
    const int top = (h - (2 * kButtonH + 12 + 14 + 22)) / 2;
    reference_->setGeometry(buttonX, top, kButtonW, kButtonH);
    withoutReference_->setGeometry(buttonX, top + kButtonH + 12, kButtonW, kButtonH);
    whyHealthy_->setGeometry(buttonX, top + 2 * kButtonH + 12 + 14, kButtonW, 22);
  } else {
    reference_->setGeometry(buttonX, buttonY, kButtonW, kButtonH);
    withoutReference_->setGeometry(buttonX, buttonY + kButtonH + 12, kButtonW, kButtonH);
    whyHealthy_->setGeometry(buttonX, buttonY + kButtonH + 14, kButtonW, 22);
  }

  const int top = (h - 190) / 2;
  status_->setGeometry(kRightX, top, width() - kRightX - 20, 28);
  progress_->setGeometry(kRightX, top + 50, width() - kRightX - 110, 22);
  percent_->setGeometry(width() - 100, top + 48, 80, 26);
  startLabel_->setGeometry(kRightX, top + 100, 180, 26);
  startValue_->setGeometry(kRightX + 180, top + 100, 160, 26);
  elapsedLabel_->setGeometry(kRightX, top + 140, 180, 26);
  elapsedValue_->setGeometry(kRightX + 180, top + 140, 160, 26);

  const int infoTop = (h - (kRowPitch * (kInfoRows - 1) + kRowH)) / 2;
  for (int row = 0; row < kInfoRows; ++row) {
    int y = infoTop + row * kRowPitch;
    infoCaption_[row]->setGeometry(kInfoX + 20, y, kInfoCaptionW, kRowH);
    infoValue_[row]->setGeometry(kInfoX + kInfoValueX + 20, y, kInfoValueW, kRowH);
  }
  infoNote_->setGeometry(kInfoX + 20, infoTop + kInfoRows * kRowPitch, kInfoValueX + kInfoValueW, kRowH);
}

void CXContainer::paintEvent(QPaintEvent*) {
  const CGdiPlusBitmap* picture = picture_ == Picture::Idle      ? &idlePicture_
                                  : picture_ == Picture::Working ? &workingPicture_
                                                                 : nullptr;
  if (!picture) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  picture->Draw(p, QRectF(kPictureX, (height() - kPictureH) / 2.0, kPictureW, kPictureH));
}

void CXContainer::SetPicture(Picture p) {
  picture_ = p;
  update();
}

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
  reference_->Enable(quickTime);
  SetPicture(Picture::Idle);
}

void CXContainer::ShowProgressControls() {
  progress_->SetPosition(0);
  progress_->ResetFill();
  SetPlainText(percent_, QStringLiteral("0%"));
  SetPlainText(startValue_, kZeroTime);
  SetPlainText(elapsedValue_, kZeroTime);
  for (QWidget* w : {static_cast<QWidget*>(status_), static_cast<QWidget*>(progress_),
                     static_cast<QWidget*>(percent_), static_cast<QWidget*>(startLabel_),
                     static_cast<QWidget*>(startValue_), static_cast<QWidget*>(elapsedLabel_),
                     static_cast<QWidget*>(elapsedValue_)})
    w->show();
  SetPicture(Picture::Working);
}

void CXContainer::ShowRepairing(bool quickTime) {
  HideAll();
  SetTextKey(status_, quickTime ? "IDS_PLEASE_WAIT_ANALYSING" : "IDS_PLEASE_WAIT");
  ShowProgressControls();
}

void CXContainer::ShowReference(bool ownSettings) {
  HideAll();
  reference_->Enable(true);
  reference_->show();
  withoutReference_->Enable(ownSettings);
  withoutReference_->setVisible(ownSettings);
  whyHealthy_->show();
  resizeEvent(nullptr);
  SetPicture(Picture::Idle);
}

void CXContainer::ShowInformation(const FileInformation& info) {
  HideAll();
  progress_->ResetFill();
  const std::string* values[kInfoRows] = {&info.fileName, &info.size, &info.tracks,
                                          &info.codec,    &info.rate, &info.duration};
  for (int row = 0; row < kInfoRows; ++row) {
    SetPlainText(infoValue_[row], QString::fromStdString(*values[row]));
    infoCaption_[row]->show();
    infoValue_[row]->show();
  }
  SetPlainText(infoNote_, QString::fromStdString(info.note));
  infoNote_->setVisible(!info.note.empty());
  SetPicture(Picture::None);
}

void CXContainer::ShowSaving() {
  HideAll();
  SetTextKey(status_, "IDS_PLEASE_WAIT_SAVING");
  ShowProgressControls();
}

void CXContainer::SetStatusText(const QString& text) { SetPlainText(status_, text); }

void CXContainer::SetProgress(int percent) {
  if (!progress_->SetPosition(percent)) return;
  SetPlainText(percent_, QString::asprintf("%i%%", percent));
}

void CXContainer::SetTimes(const QString& start, const QString& elapsed) {
  SetPlainText(startValue_, start);
  SetPlainText(elapsedValue_, elapsed);
}

}  // namespace qv
