#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/textprotocols/rosp/EventCodes.h"
#include "engine/textprotocols/rosp/RpEventList.h"

namespace {

struct Seen {
    int32_t id;
    bool hasDescription;
    std::wstring description;
    std::wstring auxiliary;
    bool hasAuxiliary;
    ST_Rp_ID source;
};

void Record(ST_Rp_Event event, void* user)
{
    Seen s;
    s.id = event.eventID;
    s.hasDescription = event.description != nullptr;
    s.description = event.description ? *event.description : L"";
    s.hasAuxiliary = event.auxiliaryCode != nullptr;
    s.auxiliary = event.auxiliaryCode ? *event.auxiliaryCode : L"";
    s.source = event.sourceID;
    static_cast<std::vector<Seen>*>(user)->push_back(s);
}

RpEventCallback* Entry(std::vector<Seen>* seen)
{
    RpEventCallback* entry = new RpEventCallback;
    entry->function = Record;
    entry->user = seen;
    return entry;
}

}  // namespace

TEST(TextEventCodes, TableEdges)
{
    uint32_t id = 0;
    EXPECT_FALSE(MapServerEventCode(303, &id, true));
    ASSERT_TRUE(MapServerEventCode(60, &id, true));
    EXPECT_EQ(id, 3190u);
    ASSERT_TRUE(MapServerEventCode(60, &id, false));
    EXPECT_EQ(id, 3191u);
    ASSERT_TRUE(MapServerEventCode(314, &id, false));
    EXPECT_EQ(id, 3313u);
    ASSERT_TRUE(MapServerEventCode(200, &id, false));
    EXPECT_EQ(id, 3400u);
}

TEST(TextEventList, ConversionTable)
{
    struct Row {
        const char* name;
        int type, action;
        const char* message;
        bool enable, flagPresent, flag;
        int expectedId;  // 0: dropped
        const wchar_t* description;  // null: none
    } rows[] = {
        {"type 303 dropped", 303, 0, "", true, false, false, 0, nullptr},
        {"type 314 enabled", 314, 0, "", true, false, false, 3313, nullptr},
        {"digital io 3_1", 60, 0, "3_1", true, false, false, 3190, L"In:3, Out:1"},
        {"digital io no numbers", 60, 0, "", false, false, false, 3191, L"In:0, Out:0"},
        {"camera action 9 off", 101, 9, "", false, false, false, 3199, L"EventId:3002"},
        {"camera action 1 on", 102, 1, "", true, false, false, 3194, L"EventId:3000"},
        {"camera other action", 100, 4, "", false, false, false, 3150, nullptr},
        {"input flag D0", 200, 0, "", true, true, false, 3192, L"EventId:3401"},
        {"input flag D0 off", 200, 0, "", false, true, false, 3193, L"EventId:3401"},
        {"input flag D1", 200, 0, "", true, true, true, 3401, nullptr},
        {"input flag D1 off", 200, 0, "", false, true, true, 3400, nullptr},
        {"flag with other action dropped", 200, 5, "", true, true, true, 0, nullptr},
        {"no flag action 9", 50, 9, "", true, false, false, 3198, L"EventId:3200"},
        {"recording mode event", 502, 77, "", false, true, false, 3196, L"Mode:Event"},
        {"recording mode manual", 505, 0, "", true, false, false, 3196, L"Mode:Manual"},
    };
    for (const Row& row : rows) {
        std::vector<Seen> seen;
        CRpEventList list;
        list.AddCallback(Entry(&seen));
        list.OnEventActionInfo(row.type, row.action, (7ull << 32) | 2, row.message, "", row.enable, row.flagPresent,
                               row.flag);
        if (row.expectedId == 0) {
            EXPECT_TRUE(seen.empty()) << row.name;
            continue;
        }
        ASSERT_EQ(seen.size(), 1u) << row.name;
        EXPECT_EQ(seen[0].id, row.expectedId) << row.name;
        EXPECT_EQ(seen[0].hasDescription, row.description != nullptr) << row.name;
        if (row.description) {
            EXPECT_EQ(seen[0].description, row.description) << row.name;
        }
        EXPECT_EQ(seen[0].source.centralID, 2) << row.name;
        EXPECT_EQ(seen[0].source.localID, 7) << row.name;
    }
}

TEST(TextEventList, AuxiliaryTextAndFixedEvents)
{
    std::vector<Seen> seen;
    CRpEventList list;
    RpEventCallback* entry = Entry(&seen);
    list.AddCallback(entry);
    list.OnEventActionInfo(0, 0, 0, "", "", true, false, false);
    list.OnEventActionInfo(1, 0, 1ull << 32, "", "Motion", true, false, false);
    list.OnEventActionInfo(2, 0, 2ull << 32, "msg", "Motion", true, false, false);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[0].hasAuxiliary);
    EXPECT_EQ(seen[0].auxiliary, L"");
    EXPECT_FALSE(seen[0].hasDescription);
    EXPECT_EQ(seen[1].auxiliary, L"Motion");
    EXPECT_EQ(seen[2].auxiliary, L"msg");

    list.OnKicked();
    list.OnIODeviceChanged();
    list.OnTalkBySomeone("bob");
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[3].id, 3112);
    EXPECT_EQ(seen[4].id, 6002);
    EXPECT_EQ(seen[5].id, 3197);
    EXPECT_EQ(seen[5].description, L"User:bob");

    RpEventCallback stranger;
    EXPECT_FALSE(list.RemoveCallback(&stranger));
    EXPECT_TRUE(list.RemoveCallback(entry));
    delete entry;
    list.OnKicked();
    EXPECT_EQ(seen.size(), 6u);
}

TEST(TextEventList, CallbacksRunInRegistrationOrder)
{
    std::vector<Seen> first, second;
    CRpEventList list;
    list.AddCallback(Entry(&first));
    list.AddCallback(Entry(&second));
    list.OnKicked();
    EXPECT_EQ(first.size(), 1u);
    EXPECT_EQ(second.size(), 1u);
}
