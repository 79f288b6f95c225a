/*
 * Checks how an event-action pair carries its owned, optional parameter through construction,
 * copying, assignment and storage in a list. A copy gets a parameter of its own only when the
 * action is the video pop-up and the parameter is of the pop-up class; otherwise it gets none.
 * MakePopup() supplies a filled parameter, PopupOf() looks at it through the base pointer, and
 * CountingParameter shows when one is deleted. The counting tests keep their items in an inner
 * scope, so the last check sees the count after the destructors have run.
 */
#include <gtest/gtest.h>

#include <memory>

#include "engine/devices/support/CEventActionPairItem.h"

namespace {

// Counts live instances, so a test sees which parameter a copy or an
// assignment deleted.
class CountingParameter : public CActionParameter {
 public:
  explicit CountingParameter(int *alive) : alive(alive) { ++*alive; }
  ~CountingParameter() override { --*alive; }

 private:
  int *alive;
};

std::unique_ptr<CVideoPopupActionParameter> MakePopup() {
  auto popup = std::make_unique<CVideoPopupActionParameter>();
  popup->AddMonitor(1);
  popup->AddMonitor(3);
  SVideoPopupMatrixItem matrix;
  // Uses the highest and the lowest of the 64 bits, so an id narrowed to 32 bits or passed through
  // a double would no longer compare equal.
  matrix.matrixId = 0x8000000000000001ULL;
  matrix.monitorList << 2 << 4;
  popup->AddMatrixMonitor(matrix);
  popup->AddCamera(SDeviceIDItem{7, 70});
  popup->AddCamera(SDeviceIDItem{8, 80});
  return popup;
}

// Null both for an item without a parameter and for one of another class, so tests assert on it
// before they use the lists.
const CVideoPopupActionParameter *PopupOf(const CEventActionPairItem &item) {
  return dynamic_cast<const CVideoPopupActionParameter *>(item.actionParameter.get());
}

TEST(EventActionItem, DefaultsAreZeroWithoutParameter) {
  CEventActionPairItem item;
  EXPECT_EQ(item.serverId, 0u);
  EXPECT_EQ(item.sourceDeviceId, 0u);
  EXPECT_EQ(item.eventId, 0);
  EXPECT_EQ(item.actionTypeId, CEventActionPairItem::kNoAction);
  EXPECT_EQ(item.actionParameter.get(), nullptr);
  EXPECT_EQ(item.closeActionType, 0);
  EXPECT_EQ(item.closeActionTime, 0u);
}

TEST(EventActionItem, CopyOfVideoPopupOwnsAnEqualParameter) {
  auto source = std::make_unique<CEventActionPairItem>(1, 2, 3001, CEventActionPairItem::kVideoPopup, MakePopup(),
                                                       CEventActionPairItem::kCloseAfterTime, 30);
  CEventActionPairItem copy(*source);
  EXPECT_EQ(copy.serverId, 1u);
  EXPECT_EQ(copy.sourceDeviceId, 2u);
  EXPECT_EQ(copy.eventId, 3001);
  EXPECT_EQ(copy.closeActionType, CEventActionPairItem::kCloseAfterTime);
  EXPECT_EQ(copy.closeActionTime, 30u);
  ASSERT_NE(PopupOf(copy), nullptr);
  EXPECT_NE(copy.actionParameter.get(), source->actionParameter.get());
  // Taken by value while the source still exists, to compare with after its reset.
  const CVideoPopupActionParameter expected = *PopupOf(*source);
  source.reset();  // the copy must not refer to anything of the source
  EXPECT_EQ(PopupOf(copy)->GetMonitorList(), expected.GetMonitorList());
  EXPECT_EQ(PopupOf(copy)->GetMatrixMonitorList(), expected.GetMatrixMonitorList());
  EXPECT_EQ(PopupOf(copy)->GetCameraList(), expected.GetCameraList());
}

TEST(EventActionItem, ParameterTravelsOnlyWithVideoPopupOfItsOwnType) {
  int alive = 0;
  {
    // Another action type: even a pop-up parameter stays behind.
    CEventActionPairItem other(1, 2, 3001, 5, MakePopup(), 0, 0);
    EXPECT_EQ(CEventActionPairItem(other).actionParameter.get(), nullptr);
    // A video pop-up whose parameter is of another class: not copied.
    CEventActionPairItem foreign(1, 2, 3001, CEventActionPairItem::kVideoPopup,
                                 std::make_unique<CountingParameter>(&alive), 0, 0);
    CEventActionPairItem copy(foreign);
    EXPECT_EQ(copy.actionParameter.get(), nullptr);
    // Copying left the source's parameter alone: it was neither deleted nor handed over.
    EXPECT_EQ(alive, 1);
  }
  EXPECT_EQ(alive, 0);
}

TEST(EventActionItem, AssignmentReplacesAndDeletesTheOldParameter) {
  int alive = 0;
  {
    CEventActionPairItem target(9, 9, 9, CEventActionPairItem::kVideoPopup, std::make_unique<CountingParameter>(&alive),
                                1, 5);
    const CEventActionPairItem plain(1, 2, 3, CEventActionPairItem::kNoAction, nullptr, 0, 0);
    target = plain;
    // Checked before the scope ends, so the deletion must come from the assignment and not from
    // the destructor of `target`.
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(target.actionParameter.get(), nullptr);
    EXPECT_EQ(target.serverId, 1u);
    EXPECT_EQ(target.closeActionTime, 0u);

    const CEventActionPairItem popup(1, 2, 3, CEventActionPairItem::kVideoPopup, MakePopup(), 0, 0);
    target = popup;
    ASSERT_NE(PopupOf(target), nullptr);
    // The assigned item owns another object with the same content; sharing one would delete it
    // twice.
    EXPECT_NE(target.actionParameter.get(), popup.actionParameter.get());
    EXPECT_EQ(PopupOf(target)->GetCameraList().size(), 2);
  }
  EXPECT_EQ(alive, 0);
}

TEST(EventActionItem, SelfAssignmentKeepsTheParameter) {
  CEventActionPairItem item(1, 2, 3, CEventActionPairItem::kVideoPopup, MakePopup(), 0, 0);
  CActionParameter *before = item.actionParameter.get();
  CEventActionPairItem &alias = item;
  item = alias;
  // The very same object must remain. Deleting the old parameter before copying it would leave
  // nothing to copy here.
  EXPECT_EQ(item.actionParameter.get(), before);
  ASSERT_NE(PopupOf(item), nullptr);
  EXPECT_EQ(PopupOf(item)->GetMonitorList().size(), 2);
}

TEST(EventActionItem, ListsHoldIndependentCopies) {
  QList<CEventActionPairItem> list;
  {
    CEventActionPairItem item(1, 2, 3, CEventActionPairItem::kVideoPopup, MakePopup(), 0, 0);
    list.append(item);
    list.append(item);
  }
  ASSERT_EQ(list.size(), 2);
  // Each append made a parameter of its own, and the original item is gone by now.
  EXPECT_NE(list[0].actionParameter.get(), list[1].actionParameter.get());
  list.removeFirst();
  // Removing the first entry deletes its parameter but must leave that of the second usable.
  ASSERT_NE(PopupOf(list[0]), nullptr);
  EXPECT_EQ(PopupOf(list[0])->GetCameraList().first().deviceId, 70u);
}

}  // namespace
