// Panorama wrapper: source list and its device index, defaults for bad
// source numbers, and copies that own their sources.
#include <gtest/gtest.h>

#include <QList>

#include <memory>

#include "src/DataWrapper/PanoramaWrapper.h"

namespace {

// Fills the flags and numbers with values that differ from the answers for a bad source number:
// useParameter is true against false, isAutoOutputProfile false against true, the profile 3
// against 0. The matrices count upwards from 0 and from 10, so an element shows both its position
// and its matrix.
SPanoramaSourceInfo Source(uint64_t server, uint64_t device, double scale = 1.0) {
  SPanoramaSourceInfo s;
  s.sourceServerId = server;
  s.sourceDeviceId = device;
  s.scale = scale;
  s.useParameter = true;
  s.isAutoOutputProfile = false;
  s.rotateX = 1;
  s.profileId = 3;
  for (int i = 0; i < 16; ++i) s.transMatrix[i] = static_cast<float>(i);
  for (int i = 0; i < 9; ++i) s.homoMatrix[i] = static_cast<float>(10 + i);
  return s;
}

// The list points straight at the elements of the vector, so the vector must not grow or shrink
// while the wrapper reads the list.
void SetSources(CPanoramaWrapper& p, std::vector<SPanoramaSourceInfo>& sources) {
  QList<SPanoramaSourceInfo*> list;
  for (SPanoramaSourceInfo& s : sources) list.append(&s);
  p.SetSourceList(list);
}

TEST(PanoramaWrapperTest, NewWrapperAnswersDefaultsForEverySource) {
  CPanoramaWrapper p;
  EXPECT_EQ(p.GetSourceCount(), 0);
  EXPECT_EQ(p.GetId(), 0u);
  EXPECT_FALSE(p.IsEnabled());
  // A miss gives -1 because 0 is a valid source number.
  EXPECT_EQ(p.FindSource(0, 0), -1);
  EXPECT_EQ(p.FindSource(1, 10), -1);
  // The one default that is true; the other flag answers false for a missing source.
  EXPECT_TRUE(p.IsSourceAutoOutputProfile(0));
  EXPECT_FALSE(p.GetSourceUseParameter(0));
}

TEST(PanoramaWrapperTest, FindSourceUsesTheDeviceIndex) {
  CPanoramaWrapper p;
  std::vector<SPanoramaSourceInfo> sources{Source(1, 10), Source(1, 11), Source(2, 10)};
  SetSources(p, sources);
  EXPECT_EQ(p.GetSourceCount(), 3);
  struct Row {
    // Server and device form the key together. In {2, 11} both ids occur in the list but never in
    // the same source, and {10, 1} is the first source with its ids swapped; both must miss.
    uint64_t server, device;
    int32_t number;
  } rows[] = {{1, 10, 0}, {1, 11, 1}, {2, 10, 2}, {2, 11, -1}, {10, 1, -1}};
  for (const Row& row : rows) EXPECT_EQ(p.FindSource(row.server, row.device), row.number);

  // A second list replaces the first, index included.
  std::vector<SPanoramaSourceInfo> other{Source(2, 11)};
  SetSources(p, other);
  EXPECT_EQ(p.GetSourceCount(), 1);
  // The old key must be gone from the index; if it stayed, it would lead to number 0, which is now
  // another source.
  EXPECT_EQ(p.FindSource(1, 10), -1);
  EXPECT_EQ(p.FindSource(2, 11), 0);
}

TEST(PanoramaWrapperTest, TwoSourcesOnOneDeviceBothStayAndTheIndexKeepsTheLater) {
  CPanoramaWrapper p;
  std::vector<SPanoramaSourceInfo> sources{Source(4, 40, 1.0), Source(4, 40, 2.0)};
  // The null entry is skipped and leaves no gap: three pointers give two sources, and the second
  // one gets number 1, not 2.
  QList<SPanoramaSourceInfo*> list{&sources[0], nullptr, &sources[1]};
  p.SetSourceList(list);
  EXPECT_EQ(p.GetSourceCount(), 2);
  // Both sources have the key (4, 40), so the later entry takes its place in the index. The first
  // can still be reached by its number.
  EXPECT_EQ(p.FindSource(4, 40), 1);
  EXPECT_EQ(p.GetSourceScale(1), 2.0);
}

TEST(PanoramaWrapperTest, BadSourceNumbersGiveTheDefaultsAndTouchNoOutput) {
  CPanoramaWrapper p;
  std::vector<SPanoramaSourceInfo> sources{Source(1, 10, 1.5)};
  SetSources(p, sources);
  for (int32_t n : {-1, 1}) {
    EXPECT_EQ(p.GetSourceScale(n), 0.0);
    EXPECT_EQ(p.GetSourceTransX(n), 0.0);
    EXPECT_EQ(p.GetSourceYDisplayRot(n), 0.0);
    EXPECT_EQ(p.GetSourceRotateX(n), 0);
    EXPECT_EQ(p.GetSourceProfileId(n), 0);
    EXPECT_FALSE(p.GetSourceUseParameter(n));
    EXPECT_TRUE(p.IsSourceAutoOutputProfile(n));
    uint64_t server = 7, device = 8;
    p.GetSourceDeviceId(n, &server, &device);
    EXPECT_EQ(server, 7u);
    EXPECT_EQ(device, 8u);
    // Large enough for both calls, as the second matrix has only 9 elements. A write by either
    // would replace the -1 in m[0], since the source's matrices start with 0 and 10.
    float m[16];
    std::fill(std::begin(m), std::end(m), -1.0f);
    p.GetSourceTransMatrix(n, m);
    p.GetSourceHomoMatrix(n, m);
    EXPECT_EQ(m[0], -1.0f);
  }
  // Null outputs must simply be left alone. There is no value to check; the test passes if both
  // calls return.
  p.GetSourceTransMatrix(0, nullptr);
  p.GetSourceDeviceId(0, nullptr, nullptr);

  EXPECT_EQ(p.GetSourceScale(0), 1.5);
  EXPECT_EQ(p.GetSourceRotateX(0), 1);
  EXPECT_EQ(p.GetSourceProfileId(0), 3);
  EXPECT_TRUE(p.GetSourceUseParameter(0));
  EXPECT_FALSE(p.IsSourceAutoOutputProfile(0));
  float trans[16], homo[9];
  p.GetSourceTransMatrix(0, trans);
  p.GetSourceHomoMatrix(0, homo);
  // The last elements are checked to show that the matrices are copied to their ends: 15 at index
  // 15, and 10 + 8 = 18 at index 8.
  EXPECT_EQ(trans[15], 15.0f);
  EXPECT_EQ(homo[8], 18.0f);
}

TEST(PanoramaWrapperTest, ACopyOwnsItsSources) {
  // Held by a pointer so that it can be destroyed halfway through the test while a copy lives on.
  auto original = std::make_unique<CPanoramaWrapper>();
  original->SetId(9);
  original->SetName(QString::fromUtf8("Hall \xe2\x86\x92 gate"));
  original->SetInfo(QStringLiteral("i"));
  original->SetEnable(true);
  original->SetUiOrder(4);
  original->SetEyeRotateH(0.25);
  original->SetEyeRotateV(-0.5);
  std::vector<SPanoramaSourceInfo> sources{Source(1, 10), Source(2, 20)};
  SetSources(*original, sources);

  auto copy = std::make_unique<CPanoramaWrapper>(*original);
  EXPECT_EQ(copy->GetId(), 9u);
  EXPECT_EQ(copy->GetName(), original->GetName());
  EXPECT_TRUE(copy->IsEnabled());
  EXPECT_EQ(copy->GetUiOrder(), 4);
  EXPECT_EQ(copy->GetEyeRotateV(), -0.5);
  EXPECT_EQ(copy->FindSource(2, 20), 1);

  // Clearing has to empty the copy's list and its index, and the original must keep both of its
  // own.
  copy->ClearSources();
  EXPECT_EQ(copy->GetSourceCount(), 0);
  EXPECT_EQ(copy->FindSource(2, 20), -1);
  EXPECT_EQ(original->GetSourceCount(), 2);
  EXPECT_EQ(original->FindSource(2, 20), 1);

  // And outlives the wrapper it came from.
  CPanoramaWrapper second(*original);
  // From here on, a source shared between the two wrappers would be read after it was freed.
  original.reset();
  EXPECT_EQ(second.GetSourceScale(1), 1.0);
}

}  // namespace
