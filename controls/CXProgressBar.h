// Progress bar that follows the running job by itself: it reads the job's
// percentage (the save's while a save runs, else the QuickTime/MP4 or AVI
// repair's) whenever it paints. SetPosition moves the fill there in small
// steps of a 20 ms timer.
#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace qv {

class CXProgressBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kFillIntervalMs = 20;

  explicit CXProgressBar(QWidget* parent = nullptr);

  void SetRange(int minimum, int maximum);
  int Minimum() const { return minimum_; }
  int Maximum() const { return maximum_; }
  // False, changing nothing, when `value` is outside the range; otherwise
  // sets the target fill and, while the bar is shown, starts the fill timer.
  bool SetPosition(int value);
  int Position() const { return position_; }
  // Starts the fill over from the left edge (a finished repair).
  void ResetFill();

  void SetColors(const QColor& done, const QColor& remaining);
  QColor DoneColor() const { return done_; }
  QColor RemainingColor() const { return remaining_; }

  // The job's percentage the bar shows, 0..100.
  static int JobPercent();
  // The width of one percent: the width divided by 100, rounded up.
  int OnePercentWidth() const;
  int TargetFill() const { return targetFill_; }
  int DrawnFill() const { return drawnFill_; }
  bool IsFilling() const { return fillTimer_.isActive(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int FillFor(int percent) const;
  void Step();

  int minimum_ = 0;
  int maximum_ = 100;
  int position_ = 0;
  int targetFill_ = 0;
  int drawnFill_ = 0;
  QColor done_{0x00, 0x87, 0xEF};
  QColor remaining_{0xF7, 0xF7, 0xF7};
  QTimer fillTimer_;
};

}  // namespace qv
