/*
 * Shows job progress from two sources: the shared job state, read when the bar paints at rest, and
 * SetPosition, which sets a target that a timer moves the fill towards. Fill values are pixels,
 * not percentages, so a resize has to recompute them. While the timer runs, paintEvent draws the
 * moving fill; once it stops, the job's percentage takes over again.
 */
#include "controls/CXProgressBar.h"

#include <QAccessible>
#include <QPainter>

#include "controls/Accessibility.h"
#include "workflow/JobState.h"

namespace qv {

CXProgressBar::CXProgressBar(QWidget* parent) : QWidget(parent) {
  InstallAccessibility();
  // Qt no longer erases the background, so paintEvent must cover the whole widget. Its two
  // rectangles do, as long as the fill stays between 0 and the width.
  setAttribute(Qt::WA_OpaquePaintEvent);
  fillTimer_.setInterval(kFillIntervalMs);
  connect(&fillTimer_, &QTimer::timeout, this, &CXProgressBar::Step);
}

void CXProgressBar::SetRange(int minimum, int maximum) {
  // An empty or reversed range is ignored, which keeps the divisor in SetPosition above zero.
  if (maximum <= minimum) return;
  minimum_ = minimum;
  maximum_ = maximum;
  position_ = qBound(minimum_, position_, maximum_);
}

int CXProgressBar::OnePercentWidth() const { return (width() + 99) / 100; }

int CXProgressBar::FillFor(int percent) const {
  // Rounding up makes the cut to the width necessary. At 250 pixels one percent is 3: 50 percent
  // gives 150, and 90 percent gives 270, cut to 250.
  return qBound(0, OnePercentWidth() * qBound(0, percent, 100), width());
}

bool CXProgressBar::SetPosition(int value) {
  if (value < minimum_ || value > maximum_) return false;
  position_ = value;
  if (QAccessible::isActive()) {
    QAccessibleValueChangeEvent changed(this, value);
    QAccessible::updateAccessibility(&changed);
  }
  // Widened to 64 bits before the multiplication, which could overflow an int. In a range of 50 to
  // 250, the value 100 gives 50 * 100 / 200 = 25 percent.
  targetFill_ = FillFor(int((qint64(value - minimum_) * 100) / (maximum_ - minimum_)));
  // A hidden bar only stores the target; its next paint starts from the job's percentage.
  if (isVisible() && drawnFill_ != targetFill_) fillTimer_.start();
  return true;
}

void CXProgressBar::ResetFill() {
  fillTimer_.stop();
  drawnFill_ = 0;
  update();
}

void CXProgressBar::SetColors(const QColor& done, const QColor& remaining) {
  done_ = done;
  remaining_ = remaining;
  update();
}

int CXProgressBar::JobPercent() {
  const JobState& js = GetJobState();
  int percent = js.saveRunning.load() == 1 ? js.savePercent.load()
                : js.isQuickTime.load() == 1 ? js.movPercent.load()
                                             : js.aviPercent.load();
  return qBound(0, percent, 100);
}

void CXProgressBar::Step() {
  // Close a quarter of the gap per tick, at least one pixel: quick over a
  // long way, smooth near the end.
  const int gap = targetFill_ - drawnFill_;
  if (gap == 0) {
    fillTimer_.stop();
    return;
  }
  // A gap of 100 closes by 25, then 18, then 14; below 8 it goes pixel by pixel. The step is at
  // most the gap, so the fill can't overshoot and the timer does stop.
  const int step = qMax(1, qAbs(gap) / 4);
  drawnFill_ += gap > 0 ? step : -step;
  if (drawnFill_ == targetFill_) fillTimer_.stop();
  update();
}

void CXProgressBar::resizeEvent(QResizeEvent*) {
  // Pixel values for the old width are stale, so the fill jumps to its new place. A timer still
  // running finds no gap at its next tick and stops.
  targetFill_ = FillFor(JobPercent());
  drawnFill_ = targetFill_;
}

void CXProgressBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  JobState& js = GetJobState();
  // The exchange reads and clears the request in one atomic step, so a single paint acts on it and
  // a request set by another thread in between isn't lost.
  if (js.barReset.exchange(0) == 1) {
    fillTimer_.stop();
    drawnFill_ = targetFill_ = 0;
    painter.fillRect(rect(), remaining_);
    return;
  }
  // While the fill timer runs it decides how far the fill has come; at rest
  // the bar shows the job's own percentage.
  int fill = IsFilling() ? drawnFill_ : FillFor(JobPercent());
  // Keeps the stored fill equal to what is on screen, so the next animation starts there without a
  // jump.
  if (!IsFilling()) drawnFill_ = fill;
  painter.fillRect(QRect(0, 0, fill, height()), done_);
  painter.fillRect(QRect(fill, 0, width() - fill, height()), remaining_);
}

}  // namespace qv
