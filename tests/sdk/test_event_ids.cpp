// The event-id translations: the event searches' table, its insertion rules,
// and the live events' narrower mapping, which differs from the table on the
// range from 8000 on purpose.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/sdk/CEvent_TransferAurelin_List.h"
#include "engine/sdk/LiveEventIds.h"

// Inside the interface's namespace its records are found before the
// clients' records of the same names.
namespace rosdk {
namespace {

// No row maps to -1, so it can mark a missing translation and also seed the outputs. A refused
// call that wrote to its output would show as a changed seed.
constexpr int32_t kNotFound = -1;

// One row feeds both translators, so an id on which they differ has both answers side by side.
struct IdRow {
  int32_t from;
  int32_t search;  // through the searches' table, or kNotFound
  int32_t live;    // through the live mapping, or kNotFound
};

// The rows sit on the edges of the ranges: a first id, a last id and the id just past it. For
// example 6000 to 6064 are shifted by 4000, giving 10000 to 10064, and 6065 is already outside.
const IdRow kIdRows[] = {
    {4101, 4101, 4101},
    {4102, kNotFound, kNotFound},
    {3400, 3401, 3401},
    {3401, 3400, 3400},
    {3402, kNotFound, kNotFound},
    {3006, 3082, 3082},
    {3005, kNotFound, kNotFound},
    {3001, 3100, kNotFound},
    {3002, 3101, 3101},
    {3003, kNotFound, kNotFound},
    {3600, 3600, 3600},
    {3601, 3601, kNotFound},
    {3902, 3300, 3300},
    {3903, 3301, 3301},
    {3904, kNotFound, kNotFound},
    {3200, 3202, 3202},
    {3201, 3203, kNotFound},
    {3103, 3106, kNotFound},
    {3104, 3107, kNotFound},
    {3105, 3108, 3108},
    {3108, 3111, kNotFound},
    {3109, kNotFound, kNotFound},
    {6000, 10000, kNotFound},
    {6064, 10064, kNotFound},
    {6065, kNotFound, kNotFound},
    // The searches map 8000 to 3304, the live events 8001: kept as each is.
    {7999, kNotFound, kNotFound},
    {8000, 3304, kNotFound},
    {8001, 3305, 3304},
    {8019, 3323, 3322},
    {8020, 3324, 3323},
    {8021, kNotFound, kNotFound},
    {0, kNotFound, kNotFound},
    {-1, kNotFound, kNotFound},
    {INT32_MAX, kNotFound, kNotFound},
    {INT32_MIN, kNotFound, kNotFound},
};

TEST(EventIds, SearchTableAndLiveMappingRowByRow) {
  for (const IdRow& row : kIdRows) {
    SCOPED_TRACE(row.from);
    int32_t search = kNotFound;
    // The return value and the output are checked apart: a refusal must return false and also
    // leave the seed in place.
    EXPECT_EQ(TranslateSiteEventId(&row.from, &search), row.search != kNotFound);
    EXPECT_EQ(search, row.search);
    int32_t live = kNotFound;
    EXPECT_EQ(TranslateLiveSiteEventId(row.from, &live), row.live != kNotFound);
    EXPECT_EQ(live, row.live);
  }
  // 3400 is an id both translators know, so these refusals can come from the null pointer alone.
  int32_t id = 3400, out = 0;
  EXPECT_FALSE(TranslateSiteEventId(nullptr, &out));
  EXPECT_FALSE(TranslateSiteEventId(&id, nullptr));
  EXPECT_FALSE(TranslateLiveSiteEventId(id, nullptr));
}

TEST(EventIds, SearchTableHoldsElevenEntriesSortedByFirstId) {
  const CEvent_TransferAurelin_List table;
  std::vector<int32_t> firsts;
  for (const CEvent_Transfer& entry : table.Entries()) firsts.push_back(entry.EventFrom);
  // 3400 and 3401 swap places, with offsets of +1 and -1, so they stay two entries. 3902 and 3903
  // share one offset and therefore appear only as 3902.
  EXPECT_EQ(firsts, (std::vector<int32_t>{3001, 3006, 3103, 3200, 3400, 3401, 3600, 3902, 4101, 6000, 8000}));
}

// Both ends are inclusive and to is the target of first, so an id maps to to + (id - first). With
// {101, 103, 201}, 103 becomes 203.
struct Range {
  int32_t first, last, to;
};

// A list of the given ranges, each inserted (and accepted) in turn.
CEvent_Transfer_List ListOf(const std::vector<Range>& ranges) {
  CEvent_Transfer_List list;
  // EXPECT rather than ASSERT, because a function that returns a value cannot use the fatal form.
  for (const Range& r : ranges) EXPECT_TRUE(list.Insert(CEvent_Transfer(r.first, r.last, r.to)));
  return list;
}

// What decides is the offset, to minus first. 101 to 201 and 100 to 200 both have 100, so
// overlapping ranges become one entry. With different offsets the ranges may share one end id but
// no more. A refused insertion must leave the list exactly as it was, even if it had already
// absorbed an entry on the way.
TEST(EventIds, InsertMergesSameOffsetsRefusesOverlapsAndKeepsTouchingEntries) {
  const struct {
    const char* name;
    std::vector<Range> held;
    Range added;
    bool accepted;
    std::vector<Range> after;  // entries as (first, last, to)
  } rows[] = {
      {"same offset overlapping: merged", {{101, 103, 201}}, {100, 102, 200}, true, {{100, 103, 200}}},
      {"same offset inside: absorbed, reach kept", {{101, 102, 201}}, {100, 105, 200}, true, {{100, 105, 200}}},
      {"same offset over two: both absorbed",
       {{101, 101, 201}, {103, 104, 203}},
       {100, 103, 200},
       true,
       {{100, 104, 200}}},
      {"other offset overlapping: refused", {{101, 103, 201}}, {100, 102, 300}, false, {{101, 103, 201}}},
      {"refusal after a merge undoes the merge",
       {{101, 101, 201}, {102, 105, 900}},
       {100, 103, 200},
       false,
       {{101, 101, 201}, {102, 105, 900}}},
      {"other offset sharing the last id: both kept",
       {{101, 103, 201}},
       {100, 101, 300},
       true,
       {{100, 101, 300}, {101, 103, 201}}},
      {"apart: both kept", {{110, 111, 0}}, {100, 102, 50}, true, {{100, 102, 50}, {110, 111, 0}}},
      {"never merged into the entry before",
       {{100, 105, 200}},
       {103, 104, 203},
       true,
       {{100, 105, 200}, {103, 104, 203}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CEvent_Transfer_List list = ListOf(row.held);
    EXPECT_EQ(list.Insert(CEvent_Transfer(row.added.first, row.added.last, row.added.to)), row.accepted);
    // Fatal, because the loop below indexes the list by the expected size.
    ASSERT_EQ(list.Entries().size(), row.after.size());
    for (size_t i = 0; i < row.after.size(); ++i) {
      const CEvent_Transfer& entry = list.Entries()[i];
      EXPECT_EQ(entry.EventFrom, row.after[i].first) << i;
      // Count is the distance from the first id to the last, not the number of ids: 100 to 103 has
      // a Count of 3.
      EXPECT_EQ(entry.EventFrom + entry.Count, row.after[i].last) << i;
      EXPECT_EQ(entry.EventTo, row.after[i].to) << i;
    }
  }
}

TEST(EventIds, TheEarlierEntryWinsTheSharedId) {
  // The entries are inserted in the reverse of their sorted order, so the winner for 101 is
  // decided by the first id and not by the time of insertion: 301 from the entry at 100, not 201.
  CEvent_Transfer_List list = ListOf({{101, 103, 201}, {100, 101, 300}});
  const int32_t expected[][2] = {{100, 300}, {101, 301}, {102, 202}, {103, 203}};
  for (const auto& pair : expected) {
    int32_t to = 0;
    ASSERT_TRUE(list.Translate(pair[0], &to)) << pair[0];
    EXPECT_EQ(to, pair[1]) << pair[0];
  }
  // 104 is one past the last range. A failed translation must not touch the caller's value.
  int32_t untouched = 7;
  EXPECT_FALSE(list.Translate(104, &untouched));
  EXPECT_EQ(untouched, 7);
}

TEST(EventIds, EntriesOrderByFirstIdThenByCount) {
  EXPECT_TRUE(CEvent_Transfer(1, 5) < CEvent_Transfer(2, 5));
  EXPECT_FALSE(CEvent_Transfer(2, 5) < CEvent_Transfer(1, 5));
  // With equal first ids the shorter range comes first. An entry is not less than itself, as
  // sorting requires of a strict order.
  EXPECT_TRUE(CEvent_Transfer(1, 1, 5) < CEvent_Transfer(1, 3, 5));
  EXPECT_FALSE(CEvent_Transfer(1, 3, 5) < CEvent_Transfer(1, 3, 5));
  // A range given backwards covers nothing.
  const CEvent_Transfer backwards(10, 5, 0);
  // Both the stated first id and one between the two ends are tried, as a test that ignored the
  // direction could accept either.
  EXPECT_FALSE(backwards.Covers(10));
  EXPECT_FALSE(backwards.Covers(7));
}

}  // namespace
}  // namespace rosdk
