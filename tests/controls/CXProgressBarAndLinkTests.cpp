/*
 * Drives the progress bar and the link as real widgets, by calls and by mouse, key and hover
 * events, then checks their state, signals and rendered pixels. The bar has two inputs:
 * SetPosition moves an animated fill towards a target, while a rendered bar shows the percentage
 * held in the global JobState. GuiTest zeroes that state around each case, so a case sets just the
 * fields it needs.
 */
#include <QSignalSpy>
#include <QTest>

#include "controls/CHyperLink.h"
#include "controls/CXProgressBar.h"
#include "tests/controls/GuiTestSupport.h"

namespace qv::test {
namespace {

const QColor kDone(0x00, 0x87, 0xEF);
const QColor kRemaining(0xF7, 0xF7, 0xF7);

class CXProgressBarTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    bar.resize(400, 12);  // one percent: 4 pixels
  }
  CXProgressBar bar;
};

TEST_F(CXProgressBarTest, APositionOutsideTheRangeChangesNothing) {
  bar.show();
  ASSERT_TRUE(bar.SetPosition(40));
  // The first fill must have ended, or IsFilling below could not show that a refused value starts
  // no timer.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !bar.IsFilling(); }));
  const int target = bar.TargetFill();
  for (int value : {150, 101, -1}) {
    EXPECT_FALSE(bar.SetPosition(value)) << value;
    EXPECT_EQ(bar.Position(), 40);
    EXPECT_EQ(bar.TargetFill(), target);
    EXPECT_FALSE(bar.IsFilling());
  }
  // Both ends of the range are accepted.
  EXPECT_TRUE(bar.SetPosition(0));
  EXPECT_TRUE(bar.SetPosition(100));
}

TEST_F(CXProgressBarTest, TheFillTimerBringsTheFillToTheTargetAndStops) {
  EXPECT_EQ(bar.OnePercentWidth(), 4);
  EXPECT_TRUE(bar.SetPosition(30));  // hidden: no timer
  EXPECT_FALSE(bar.IsFilling());
  bar.show();
  GetJobState().isQuickTime = 1;
  // The job's percentage matches the position set next, so both give 4 * 60 = 240 pixels.
  GetJobState().movPercent = 60;
  EXPECT_TRUE(bar.SetPosition(60));
  EXPECT_EQ(bar.TargetFill(), 240);
  EXPECT_TRUE(bar.IsFilling());
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar.DrawnFill() == 240 && !bar.IsFilling(); }));
}

TEST_F(CXProgressBarTest, PaintsTheJobsOwnPercentage) {
  JobState& js = GetJobState();
  struct Case {
    int isQuickTime, saveRunning, mov, avi, save, expected;
  };
  // A running save wins over the file type; otherwise isQuickTime chooses between mov and avi. The
  // three percentages differ in the first rows, so a wrong choice shows.
  for (const Case& c : {Case{1, 0, 25, 70, 90, 25}, Case{0, 0, 25, 70, 90, 70}, Case{1, 1, 25, 70, 90, 90},
                        Case{0, 0, 0, 0, 0, 0}, Case{0, 0, 0, 100, 0, 100}}) {
    js.isQuickTime = c.isQuickTime;
    js.saveRunning = c.saveRunning;
    js.movPercent = c.mov;
    js.aviPercent = c.avi;
    js.savePercent = c.save;
    EXPECT_EQ(CXProgressBar::JobPercent(), c.expected);
    QImage img = Render(bar);
    // First pixel past the fill: 25 percent gives 100, so pixel 99 is done and 100 remaining. At 0
    // and 100 percent one of the two lies outside the image and is skipped.
    const int edge = 4 * c.expected;
    if (edge > 0) {
      EXPECT_EQ(img.pixelColor(edge - 1, 6), kDone) << c.expected;
    }
    if (edge < 400) {
      EXPECT_EQ(img.pixelColor(edge, 6), kRemaining) << c.expected;
    }
  }
}

TEST_F(CXProgressBarTest, ABarResetPaintsItEmptyOnce) {
  JobState& js = GetJobState();
  js.isQuickTime = 1;
  js.movPercent = 80;
  js.barReset = 1;
  // At 80 percent the fill reaches pixel 320, so pixel 10 is empty only because of the reset,
  // which this paint also clears.
  EXPECT_EQ(Render(bar).pixelColor(10, 6), kRemaining);
  EXPECT_EQ(js.barReset.load(), 0);
  EXPECT_EQ(Render(bar).pixelColor(10, 6), kDone);
}

class CHyperLinkTest : public GuiTest {};

TEST_F(CHyperLinkTest, ACommandCarriesTheLow16BitsOfTheId) {
  // 350000 - 5 * 65536 = 22320; 65535 passes unchanged and 65536 becomes 0.
  for (int id : {350000, 346, 65535, 65536}) {
    CHyperLink link("Click here", nullptr, id);
    link.resize(link.sizeHint());
    link.show();
    QSignalSpy spy(&link, &CHyperLink::Command);
    QTest::mouseClick(&link, Qt::LeftButton);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), id & 0xFFFF) << id;
  }
  CHyperLink link("Click here", nullptr, 350000);
  EXPECT_EQ(link.CommandId(), 22320);
}

TEST_F(CHyperLinkTest, ColoursUnderlineKeyboardAndAccessibility) {
  QWidget parent;
  CHyperLink link("Why a healthy file?", &parent, 346);
  link.SetColours(QColor(0x0C, 0x6F, 0xAD), QColor(0x80, 0x00, 0x80), QColor(0xFF, 0x00, 0x00), Qt::white);
  link.SetTooltipText("Opens the explanation");
  link.resize(link.sizeHint());
  parent.show();
  EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(link.accessibleName(), "Why a healthy file?");
  EXPECT_EQ(link.CurrentTextColour(), QColor(0x0C, 0x6F, 0xAD));

  QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
  QApplication::sendEvent(&link, &enter);
  EXPECT_EQ(link.CurrentTextColour(), QColor(0xFF, 0x00, 0x00));
  QEvent leave(QEvent::Leave);
  // The hover ends here, before the visited colour is checked.
  QApplication::sendEvent(&link, &leave);

  QSignalSpy spy(&link, &CHyperLink::Command);
  QTest::keyClick(&link, Qt::Key_Return);
  QTest::keyClick(&link, Qt::Key_Space);
  EXPECT_EQ(spy.count(), 2);
  EXPECT_TRUE(link.IsVisited());
  EXPECT_EQ(link.CurrentTextColour(), QColor(0x80, 0x00, 0x80));

  // The underline is drawn.
  link.SetUnderline(true);
  QImage with = Render(link);
  link.SetUnderline(false);
  QImage without = Render(link);
  EXPECT_NE(with, without);

  link.setEnabled(false);
  // The count stays at the two key presses.
  QTest::mouseClick(&link, Qt::LeftButton);
  EXPECT_EQ(spy.count(), 2);
}

}  // namespace
}  // namespace qv::test
