/*
 * Drives image buttons with synthetic enter and leave events, key presses and clicks, then checks
 * the face they choose, the pixels they draw and the ids their signals carry. The fixture's parent
 * widget holds the buttons, and tests that depend on visibility or keyboard focus show it first.
 * Hover state comes from the events sent here, so the order of the Enter and Leave calls decides
 * what each check sees.
 */
#include <QAccessible>
#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>

#include "controls/CButtonST.h"
#include "controls/CXCmdBtn.h"
#include "tests/controls/GuiTestSupport.h"

namespace qv::test {
namespace {

using Face = CXCmdBtn::Face;

// The event goes straight to the widget and is handled before sendEvent returns, so the new state
// can be checked on the next line. The real pointer does not move.
void Enter(QWidget& w) {
  QEnterEvent e(QPointF(5, 5), w.mapToGlobal(QPointF(5, 5)), w.mapToGlobal(QPointF(5, 5)));
  QApplication::sendEvent(&w, &e);
}
void Leave(QWidget& w) {
  QEvent e(QEvent::Leave);
  QApplication::sendEvent(&w, &e);
}

class CXCmdBtnTest : public GuiTest {
 protected:
  // The parent owns the button and deletes it. The id picks one of four columns 130 pixels apart,
  // which leaves 9 pixels between buttons 121 wide: 334 lands at x 270, 335 at 400 and 336 at 10.
  // Ids that differ by a multiple of four would overlap.
  CXCmdBtn* MakeButton(int id, const QString& caption) {
    auto* b = new CXCmdBtn(&parent, id);
    b->SetImages("button-normal", "button-hover", "button-pressed", "button-disabled");
    b->SetCaption(caption);
    b->setGeometry(10 + 130 * (id % 4), 10, 121, 35);
    return b;
  }
  QWidget parent;
};

TEST_F(CXCmdBtnTest, FaceFollowsTheState) {
  CXCmdBtn* b = MakeButton(335, "Repair");
  parent.show();
  EXPECT_EQ(b->CurrentFace(), Face::Normal);
  Enter(*b);
  EXPECT_EQ(b->CurrentFace(), Face::Hover);
  // The mouse is still over the button here, so this shows that pressed takes precedence over
  // hover.
  b->setDown(true);
  EXPECT_EQ(b->CurrentFace(), Face::Pressed);
  b->setDown(false);
  Leave(*b);
  EXPECT_EQ(b->CurrentFace(), Face::Normal);

  // Disabled with Enable(false): the disabled face, even under the mouse.
  b->Enable(false);
  Enter(*b);
  EXPECT_TRUE(b->IsDisabledFlag());
  EXPECT_FALSE(b->isEnabled());
  EXPECT_EQ(b->CurrentFace(), Face::Disabled);
  b->Enable(true);
  // The enter that arrived while the button was disabled is remembered, so enabling it shows the
  // hover face without another event.
  EXPECT_EQ(b->CurrentFace(), Face::Hover);
}

TEST_F(CXCmdBtnTest, TheFaceIsDrawnUnderTheCaption) {
  CXCmdBtn* b = MakeButton(335, "Repair");
  parent.show();
  // Near the left edge, clear of the caption: white normal face, blue hover face.
  EXPECT_EQ(Render(*b).pixelColor(10, 17), QColor(Qt::white));
  Enter(*b);
  EXPECT_EQ(Render(*b).pixelColor(10, 17), QColor(0x31, 0x6C, 0xA3));
  // The caption is drawn: the middle of the button is not all face.
  QImage img = Render(*b);
  bool text = false;
  for (int x = 30; x < 90 && !text; ++x)
    for (int y = 10; y < 25 && !text; ++y) text = img.pixelColor(x, y) != QColor(0x31, 0x6C, 0xA3);
  EXPECT_TRUE(text);
}

TEST_F(CXCmdBtnTest, OnlyTheLastEnteredButtonOfAHoverGroupLooksHovered) {
  CXCmdBtn* a = MakeButton(334, "Cancel");
  CXCmdBtn* b = MakeButton(335, "Repair");
  CXCmdBtn* outside = MakeButton(336, "Other");
  a->SetHoverGroup(true);
  b->SetHoverGroup(true);
  parent.show();
  // Entered before the group's buttons, so that their later enters would clear it if they reached
  // beyond the group.
  Enter(*outside);
  Enter(*a);
  Enter(*b);  // the mouse left `a` without a leave event reaching it
  EXPECT_FALSE(a->IsHovered());
  EXPECT_TRUE(b->IsHovered());
  EXPECT_TRUE(outside->IsHovered());  // not in the group
  EXPECT_EQ(a->CurrentFace(), Face::Normal);
}

TEST_F(CXCmdBtnTest, HoverNotifyReportsTheId) {
  CXCmdBtn* b = MakeButton(337, "Pause");
  b->SetHoverNotify(true);
  // The spy must be connected before the enter, since it records only later signals.
  QSignalSpy spy(b, &CXCmdBtn::HoverNotify);
  Enter(*b);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toInt(), 337);
}

TEST_F(CXCmdBtnTest, KeyboardAndScreenReaders) {
  CXCmdBtn* a = MakeButton(334, "Cancel");
  CXCmdBtn* b = MakeButton(335, "Repair");
  parent.show();
  parent.activateWindow();
  // Tab moves focus only within an active window, so the test waits for activation before sending
  // keys.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&parent));
  EXPECT_EQ(b->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(b->accessibleName(), "Repair");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(b)->text(QAccessible::Name), "Repair");

  a->setFocus(Qt::TabFocusReason);
  // Focus follows creation order, so Tab goes from the first button to the second.
  QTest::keyClick(&parent, Qt::Key_Tab);
  EXPECT_TRUE(b->hasFocus());

  QSignalSpy spy(b, &CXCmdBtn::Command);
  QTest::keyClick(b, Qt::Key_Return);
  QTest::keyClick(b, Qt::Key_Space);
  QTest::mouseClick(b, Qt::LeftButton);
  // Return, Space and the click each send one Command. The count must still be 3 after the click
  // on the disabled button.
  ASSERT_EQ(spy.count(), 3);
  for (const auto& call : spy) EXPECT_EQ(call.at(0).toInt(), 335);

  b->Enable(false);
  QTest::mouseClick(b, Qt::LeftButton);
  EXPECT_EQ(spy.count(), 3);
}

TEST_F(CXCmdBtnTest, ImageButtonSwapsItsArtworkUnderTheMouse) {
  // This button lives on the stack and is destroyed before the fixture's parent, which removes it
  // from the parent's children and avoids a second delete.
  CButtonST close(&parent, 320);
  // The hover picture comes first and the resting one second.
  close.SetBitmaps("title-close-hover", "title-close");
  close.SetTooltipText("Close");
  close.setGeometry(0, 0, 24, 24);
  parent.show();
  EXPECT_EQ(close.CurrentImage().Name(), "title-close");
  Enter(close);
  EXPECT_EQ(close.CurrentImage().Name(), "title-close-hover");
  Leave(close);
  EXPECT_EQ(close.CurrentImage().Name(), "title-close");
  EXPECT_EQ(close.accessibleName(), "Close");

  QSignalSpy spy(&close, &CButtonST::Command);
  QTest::mouseClick(&close, Qt::LeftButton);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toInt(), 320);
}

}  // namespace
}  // namespace qv::test
