// The middle section: Add file, the reference button and the one that
// repairs without a reference, the link that
// explains a healthy file, the status text, progress bar, percentage and the
// start and elapsed times of a running job, the file information panel of a
// finished repair, and the idle or working picture.
#pragma once

#include <QWidget>

#include <string>

#include "controls/CGdiPlusBitmap.h"

namespace qv {

class CXCmdBtn;
class CXStatic;
class CXProgressBar;
class CHyperLink;
struct FileInformation;

class CXContainer : public QWidget {
  Q_OBJECT

 public:
  enum ControlId {
    kAddFileId = 333,
    kReferenceId = 336,
    kWithoutReferenceId = 337,
    kWhyHealthyId = 346,
    kStatusId = 61260,
    kStartLabelId = 61261,
    kStartValueId = 61262,
    kElapsedLabelId = 61263,
    kElapsedValueId = 61264,
    kFirstInfoId = 61267,  // caption, value, caption, value ... up to 61278
  };
  enum class Picture { None, Idle, Working };
  static constexpr int kInfoRows = 6;

  explicit CXContainer(QWidget* parent = nullptr);

  // The stages' looks of this section.
  void ShowHome();
  void ShowFileSelected(bool quickTime);
  void ShowRepairing(bool quickTime);
  // `ownSettings`: the recording carries its own settings, so it can also be
  // repaired without a reference.
  void ShowReference(bool ownSettings = false);
  void ShowInformation(const FileInformation& info);
  void ShowSaving();

  // Hides everything of a running job or a finished repair and shows Add
  // file with the idle picture.
  void ResetMiddleSection();

  void SetStatusText(const QString& text);
  void SetProgress(int percent);
  void SetTimes(const QString& start, const QString& elapsed);

  CXCmdBtn* AddFileButton() const { return addFile_; }
  CXCmdBtn* ReferenceButton() const { return reference_; }
  CXCmdBtn* WithoutReferenceButton() const { return withoutReference_; }
  CHyperLink* WhyHealthyLink() const { return whyHealthy_; }
  CXStatic* Status() const { return status_; }
  CXProgressBar* ProgressBar() const { return progress_; }
  CXStatic* Percentage() const { return percent_; }
  CXStatic* StartValue() const { return startValue_; }
  CXStatic* ElapsedValue() const { return elapsedValue_; }
  CXStatic* InfoCaption(int row) const { return infoCaption_[row]; }
  CXStatic* InfoValue(int row) const { return infoValue_[row]; }
  // The line under the file information that says a repair kept little.
  CXStatic* InfoNote() const { return infoNote_; }
  Picture CurrentPicture() const { return picture_; }

 signals:
  void AddFileRequested();
  void ReferenceRequested();
  // The link that explains a healthy reference file (command 346).
  void WhyHealthyRequested();
  void WithoutReferenceRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void HideAll();
  void ShowProgressControls();
  void SetPicture(Picture p);
  int PictureWidth() const;
  CXStatic* MakeLabel(int id, int height, const char* name, bool semibold = false);

  CXCmdBtn* addFile_;
  CXCmdBtn* reference_;
  CXCmdBtn* withoutReference_;
  CHyperLink* whyHealthy_;
  CXStatic* status_;
  CXProgressBar* progress_;
  CXStatic* percent_;
  CXStatic* startLabel_;
  CXStatic* startValue_;
  CXStatic* elapsedLabel_;
  CXStatic* elapsedValue_;
  CXStatic* infoCaption_[kInfoRows];
  CXStatic* infoValue_[kInfoRows];
  CXStatic* infoNote_;
  CGdiPlusBitmapResource idlePicture_{QStringLiteral("picture-idle")};
  CGdiPlusBitmapResource workingPicture_{QStringLiteral("picture-working")};
  Picture picture_ = Picture::Idle;
};

}  // namespace qv
