#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "engine/media/MediaSettings.h"
#include "engine/textprotocols/player/H264Player.h"
#include "engine/textprotocols/ropp/ROPPClient.h"
#include "engine/textprotocols/transport/RpResult.h"
#include "engine/textprotocols/transport/TextProtocolSettings.h"
#include "peers/FakeRecorder.h"
#include "support/RoppMedia.h"

namespace {

using Peers::FakeRecorder;

const uint32_t kFrameMs = 100;
const int kFrames = 60;  // six seconds of recording
const int kWaitMs = 20000;

struct Picture {
    uint32_t channel;
    int64_t offset;  // ms from 08:00:00
    int index;       // the reference picture it equals, -1 for none
};

struct Observer {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Picture> pictures;
    std::vector<std::pair<uint32_t, int32_t>> statuses;
    int audioPackets = 0;
    const std::vector<std::vector<uint8_t>>* reference = nullptr;

    bool waitFor(const std::function<bool()>& done, int timeoutMs = kWaitMs)
    {
        std::unique_lock<std::mutex> locker(lock);
        return changed.wait_for(locker, std::chrono::milliseconds(timeoutMs), done);
    }
    bool hasStatus(uint32_t channel, int32_t code)
    {
        for (const auto& s : statuses)
            if (s.first == channel && s.second == code)
                return true;
        return false;
    }
    // Pictures of one channel from `from` on.
    std::vector<Picture> of(uint32_t channel, size_t from = 0)
    {
        std::lock_guard<std::mutex> locker(lock);
        std::vector<Picture> out;
        for (size_t i = from; i < pictures.size(); ++i)
            if (pictures[i].channel == channel)
                out.push_back(pictures[i]);
        return out;
    }
    size_t count()
    {
        std::lock_guard<std::mutex> locker(lock);
        return pictures.size();
    }
    bool waitPicture(uint32_t channel, int64_t offset, size_t from = 0)
    {
        return waitFor([&] {
            for (size_t i = from; i < pictures.size(); ++i)
                if (pictures[i].channel == channel && pictures[i].offset == offset)
                    return true;
            return false;
        });
    }
};

struct ChannelUser {
    Observer* observer;
    uint32_t channel;
};

int64_t OffsetOf(const ST_Rp_DataTime& t)
{
    return ((static_cast<int64_t>(t.hour) - 8) * 3600 + t.minute * 60 + t.second) * 1000 + t.millisecond;
}

void OnVideo(ST_Rp_DataTime time, uint8_t* picture, int32_t length, int32_t width, int32_t height, void* user)
{
    ChannelUser* u = static_cast<ChannelUser*>(user);
    Picture p{u->channel, OffsetOf(time), -1};
    if (width == RoppMedia::kWidth && height == RoppMedia::kHeight &&
        static_cast<size_t>(length) == RoppMedia::kPictureBytes) {
        const auto& reference = *u->observer->reference;
        // The expected picture first, then any other, so a wrong frame is named.
        const int64_t expected = p.offset / kFrameMs;
        if (expected >= 0 && expected < static_cast<int64_t>(reference.size()) &&
            memcmp(reference[expected].data(), picture, RoppMedia::kPictureBytes) == 0) {
            p.index = static_cast<int>(expected);
        } else {
            for (size_t i = 0; i < reference.size(); ++i)
                if (memcmp(reference[i].data(), picture, RoppMedia::kPictureBytes) == 0)
                    p.index = static_cast<int>(i);
        }
    }
    std::lock_guard<std::mutex> locker(u->observer->lock);
    u->observer->pictures.push_back(p);
    u->observer->changed.notify_all();
}

void OnAudio(ST_Rp_DataTime, uint8_t*, int32_t, int32_t, int32_t, int32_t, void* user)
{
    ChannelUser* u = static_cast<ChannelUser*>(user);
    std::lock_guard<std::mutex> locker(u->observer->lock);
    ++u->observer->audioPackets;
    u->observer->changed.notify_all();
}

void OnStatus(int32_t code, void* user)
{
    ChannelUser* u = static_cast<ChannelUser*>(user);
    std::lock_guard<std::mutex> locker(u->observer->lock);
    u->observer->statuses.emplace_back(u->channel, code);
    u->observer->changed.notify_all();
}

ST_Rp_DataTime At(int hour, int minute, int second, int millisecond = 0)
{
    ST_Rp_DataTime t;
    t.year = 2026;
    t.month = 3;
    t.day = 10;
    t.hour = static_cast<uint16_t>(hour);
    t.minute = static_cast<uint16_t>(minute);
    t.second = static_cast<uint16_t>(second);
    t.millisecond = static_cast<uint16_t>(millisecond);
    return t;
}

const std::vector<std::vector<uint8_t>>& Units()
{
    static const auto units = RoppMedia::AccessUnits(kFrames);
    return units;
}

const std::vector<std::vector<uint8_t>>& Reference()
{
    static const auto pictures = RoppMedia::ReferencePictures(kFrames);
    return pictures;
}

// A logged-in client owning a player that paces by a hand-stepped clock.
struct Rig {
    FakeRecorder fake;
    Observer observer;
    std::map<uint32_t, std::unique_ptr<ChannelUser>> users;
    std::atomic<uint32_t> clock{1000};
    std::unique_ptr<CROPPClient> client;
    CH264Player* player = nullptr;
    TextProtocols::Settings saved = TextProtocols::settings();
    rodex::Settings savedMedia = rodex::settings();

    Rig()
    {
        TextProtocols::settings().playerSlowCycleSleepMs = 3;
        // Reading runs ahead of decoding; on a loaded machine the decoder's
        // queue must not overflow, which would drop pictures up to the next
        // key picture and leave the picture a step waits for unshown.
        rodex::settings().threadFilterQueueLimit = 100000;
    }
    ~Rig()
    {
        client.reset();  // stops and deletes the player
        TextProtocols::settings() = saved;
        rodex::settings() = savedMedia;
    }

    bool start()
    {
        observer.reference = &Reference();
        if (!fake.start())
            return false;
        RoServerInfoW info;
        info.SetHost(L"127.0.0.1");
        info.SetPort(fake.port());
        info.SetUserName(L"admin");
        info.SetPassword(L"secret");
        client.reset(new CROPPClient(info));
        if (client->Login() != kRpOk)
            return false;
        player = new CH264Player(client->GetServerInfo());
        client->SetPlayer(player);
        player->SetClient(client.get());
        player->SetConnected(1);
        player->SetClock([this] { return clock.load(); });
        return player->Start();
    }

    void add(uint32_t channel)
    {
        users[channel].reset(new ChannelUser{&observer, channel});
        PlayerChannelRequest* request = new PlayerChannelRequest;
        request->channel = channel;
        const uint64_t recordIndex = 0;
        player->AddChannel(request, &recordIndex);
        ChannelUser* u = users[channel].get();
        player->SetChannelCallbacks(channel, OnVideo, u, OnAudio, u, OnStatus, u);
    }

    void open(int seconds = kFrames * kFrameMs / 1000)
    {
        PlayerOpenRequest request;
        request.start = At(8, 0, 0);
        request.end = At(8, 0, seconds);
        player->ResetChannel(-1);
        player->OpenFileInfo(&request);
    }

    void step(uint32_t ms) { clock += ms; }

    std::string describe()
    {
        int state = -1;
        player->GetState(&state);
        std::string text = "state " + std::to_string(state) + ", position " + std::to_string(player->GetPosition()) +
                           ", drop mode " + std::to_string(player->GetDropMode()) + ", pictures:";
        std::lock_guard<std::mutex> locker(observer.lock);
        for (const Picture& p : observer.pictures)
            text += " " + std::to_string(p.channel) + "@" + std::to_string(p.offset) + "#" + std::to_string(p.index);
        text += ", statuses:";
        for (const auto& s : observer.statuses)
            text += " " + std::to_string(s.first) + ":" + std::to_string(s.second);
        return text;
    }

    bool waitState(int wanted)
    {
        return waitUntil([&] {
            int state = -1;
            player->GetState(&state);
            return state == wanted;
        });
    }
    bool waitUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::unique_lock<std::mutex> locker(observer.lock);
            observer.changed.wait_for(locker, std::chrono::milliseconds(2));
        }
        return true;
    }
};

FakeRecorder::RoppRecording Recording(int frames = kFrames)
{
    std::vector<std::vector<uint8_t>> units(Units().begin(), Units().begin() + frames);
    return RoppMedia::Recording(units, RoppMedia::Mulaw(6), kFrameMs);
}

// Every picture equals ffmpeg's decode of the frame its time names.
void ExpectRightPictures(const std::vector<Picture>& pictures)
{
    for (const Picture& p : pictures)
        EXPECT_EQ(p.index, p.offset / static_cast<int64_t>(kFrameMs)) << "picture at " << p.offset << " ms";
}

}  // namespace

TEST(H264Player, OpensPausedOnTheFirstPicture)
{
    Rig rig;
    ASSERT_EQ(Reference().size(), static_cast<size_t>(kFrames));
    rig.fake.setRecording(1, Recording());
    ASSERT_TRUE(rig.start());
    EXPECT_EQ(rig.client->GetPlayer(), rig.player);
    EXPECT_TRUE(rig.player->IsConnected());
    ST_Rp_DataTime before;
    rig.player->GetTime(&before);  // the cleared start is the zero time
    EXPECT_EQ(before.year, 1601);
    EXPECT_EQ(before.hour, 0);

    // An open without a registered channel opens nothing.
    rig.open();
    rig.add(1);
    rig.open();
    ASSERT_TRUE(rig.observer.waitFor([&] { return rig.observer.hasStatus(1, kPlayerOpened); }));
    ASSERT_TRUE(rig.observer.waitPicture(1, 0)) << rig.describe();
    int state = -1;
    rig.player->GetState(&state);
    EXPECT_EQ(state, kPlayerPaused);
    EXPECT_EQ(rig.player->GetDuration(), 6000u);
    ST_Rp_DataTime now;
    rig.player->GetTime(&now);
    EXPECT_EQ(now.hour, 8);
    EXPECT_EQ(now.second, 0);
    ExpectRightPictures(rig.observer.of(1));
    ST_Rp_Frame frame;
    EXPECT_EQ(rig.player->GetCurrentFrame(1, &frame), 0);
    ASSERT_EQ(static_cast<size_t>(frame.length), RoppMedia::kPictureBytes);
    EXPECT_EQ(memcmp(frame.data, Reference()[0].data(), RoppMedia::kPictureBytes), 0);
    delete[] frame.data;
    EXPECT_EQ(rig.player->GetCurrentFrame(2, &frame), 6);
    EXPECT_EQ(rig.player->GetCurrentFrame(96, &frame), 1);

    const auto setups = rig.fake.requests();
    size_t count = 0;
    for (const auto& r : setups)
        if (r.command == "SETUPFILEINFO") {
            ++count;
            EXPECT_EQ(r.value("Camera-Index"), "1");
            EXPECT_EQ(r.value("Start-Date-Time"), "2026/3/10;8:0:0");
            EXPECT_EQ(r.value("End-Date-Time"), "2026/3/10;8:0:6");
        }
    EXPECT_EQ(count, 1u);
}

// Forward play at each speed: the clock is stepped so that the position lands
// on picture times; each step must bring the picture of that time, pictures
// come in time order and each is the frame ffmpeg decodes at that index.
TEST(H264Player, PlaysForwardAtEachSpeed)
{
    struct Row {
        float speed;
        uint32_t clockStep;  // ms of clock per step
        int64_t positionStep;
    } rows[] = {
        {1.0f / 16, 3200, 200},
        {1.0f, 100, 100},
        {8.0f, 25, 200},
        {64.0f, 25, 1600},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.speed);
        Rig rig;
        rig.fake.setRecording(1, Recording());
        ASSERT_TRUE(rig.start());
        rig.add(1);
        rig.open();
        ASSERT_TRUE(rig.observer.waitPicture(1, 0)) << rig.describe();
        rig.player->Play(-1, true);
        ASSERT_TRUE(rig.waitState(kPlayerPlaying));
        rig.player->SetSpeed(row.speed);
        ASSERT_TRUE(rig.waitUntil([&] { return rig.player->GetSpeed() == row.speed; }));
        for (int64_t target = row.positionStep; target < kFrames * kFrameMs; target += row.positionStep) {
            rig.step(row.clockStep);
            ASSERT_TRUE(rig.observer.waitPicture(1, target))
                << "no picture at " << target << ", position " << rig.player->GetPosition() << ", last shown "
                << (rig.observer.count() ? rig.observer.of(1).back().offset : -1);
        }
        // The speed change seeks to the position, which shows its picture again.
        const std::vector<Picture> shown = rig.observer.of(1);
        for (size_t i = 1; i < shown.size(); ++i)
            EXPECT_LE(shown[i - 1].offset, shown[i].offset);
        ExpectRightPictures(shown);
        if (row.speed == 1.0f) {
            // Audio plays at normal speed only.
            EXPECT_TRUE(rig.observer.waitFor([&] { return rig.observer.audioPackets > 0; }));
        }
        // Past the end: the channel ends and the player stops, back at the start.
        rig.step(row.clockStep * 4);
        ASSERT_TRUE(rig.observer.waitFor([&] { return rig.observer.hasStatus(1, kPlayerEndOfFile); }));
        ASSERT_TRUE(rig.waitState(kPlayerStopped));
        EXPECT_EQ(rig.player->GetPosition(), 0u);
    }
}

TEST(H264Player, PausesStepsSeeksAndPlaysBackward)
{
    Rig rig;
    rig.fake.setRecording(1, Recording());
    ASSERT_TRUE(rig.start());
    rig.add(1);
    rig.open();
    ASSERT_TRUE(rig.observer.waitPicture(1, 0)) << rig.describe();
    rig.player->Play(-1, true);
    ASSERT_TRUE(rig.waitState(kPlayerPlaying));
    rig.step(1000);
    ASSERT_TRUE(rig.observer.waitPicture(1, 1000)) << rig.describe();

    rig.player->Pause(-1);
    ASSERT_TRUE(rig.waitState(kPlayerPaused));
    rig.step(500);  // the clock runs on, the position does not
    // Frame steps of 33 ms: the fourth passes the next picture.
    for (uint32_t n = 1; n <= 4; ++n) {
        rig.player->NextFrame();
        ASSERT_TRUE(rig.waitUntil([&] { return rig.player->GetPosition() == 1000 + 33 * n; }));
    }
    ASSERT_TRUE(rig.observer.waitPicture(1, 1100)) << rig.describe();

    // One step back shows the newest picture before the new position.
    size_t mark = rig.observer.count();
    rig.player->PreviousFrame();
    ASSERT_TRUE(rig.observer.waitPicture(1, 1000, mark)) << rig.describe();
    EXPECT_EQ(rig.player->GetPosition(), 1099u);

    mark = rig.observer.count();
    rig.player->Seek(At(8, 0, 3, 500));
    ASSERT_TRUE(rig.observer.waitPicture(1, 3500, mark)) << rig.describe();
    EXPECT_EQ(rig.player->GetPosition(), 3500u);

    // A time before the record's start goes to the start; the player stays paused.
    mark = rig.observer.count();
    rig.player->Seek(At(7, 59, 58));
    ASSERT_TRUE(rig.observer.waitPicture(1, 0, mark)) << rig.describe();
    int state = -1;
    rig.player->GetState(&state);
    EXPECT_EQ(state, kPlayerPaused);

    mark = rig.observer.count();
    rig.player->Seek(At(8, 0, 3, 500));
    ASSERT_TRUE(rig.observer.waitPicture(1, 3500, mark)) << rig.describe();

    // Backward play shows the key pictures before the falling position.
    mark = rig.observer.count();
    rig.player->ReversePlay();
    ASSERT_TRUE(rig.observer.waitPicture(1, 3000, mark)) << rig.describe();
    rig.step(1000);
    ASSERT_TRUE(rig.observer.waitPicture(1, 2000, mark)) << rig.describe();
    rig.step(2000);
    ASSERT_TRUE(rig.observer.waitPicture(1, 0, mark)) << rig.describe();
    rig.step(1000);
    ASSERT_TRUE(rig.waitUntil([&] { return rig.player->GetPosition() == 0; }));
    const std::vector<Picture> backward = rig.observer.of(1, mark);
    for (size_t i = 1; i < backward.size(); ++i)
        EXPECT_GE(backward[i - 1].offset, backward[i].offset);
    for (const Picture& p : backward)
        EXPECT_EQ(p.offset % (kFrameMs * RoppMedia::kGop), 0);
    ExpectRightPictures(backward);
    EXPECT_EQ(rig.player->GetPosition(), 0u);  // stops at the start

    // Forward again from there.
    rig.player->Play(-1, true);
    ASSERT_TRUE(rig.waitUntil([&] { return !rig.player->IsReverse(); }));
    mark = rig.observer.count();
    rig.step(1000);
    ASSERT_TRUE(rig.observer.waitPicture(1, 1000, mark)) << rig.describe();
    ExpectRightPictures(rig.observer.of(1));
}

TEST(H264Player, TwoChannelsPlayOnOneClock)
{
    Rig rig;
    rig.fake.setRecording(1, Recording());
    rig.fake.setRecording(2, Recording(30));  // ends halfway
    ASSERT_TRUE(rig.start());
    rig.add(1);
    rig.add(2);
    rig.open();
    ASSERT_TRUE(rig.observer.waitPicture(1, 0)) << rig.describe();
    ASSERT_TRUE(rig.observer.waitPicture(2, 0)) << rig.describe();
    rig.player->Play(-1, true);
    ASSERT_TRUE(rig.waitState(kPlayerPlaying));
    for (int64_t target = 500; target <= 2500; target += 500) {
        rig.step(500);
        ASSERT_TRUE(rig.observer.waitPicture(1, target)) << rig.describe();
        ASSERT_TRUE(rig.observer.waitPicture(2, target)) << rig.describe();
    }
    rig.step(1500);
    ASSERT_TRUE(rig.observer.waitFor([&] { return rig.observer.hasStatus(2, kPlayerEndOfFile); }));
    ASSERT_TRUE(rig.observer.waitPicture(1, 4000)) << rig.describe();
    int state = -1;
    rig.player->GetState(&state);
    EXPECT_EQ(state, kPlayerPlaying);
    rig.step(2500);
    ASSERT_TRUE(rig.observer.waitFor([&] { return rig.observer.hasStatus(1, kPlayerEndOfFile); }));
    ASSERT_TRUE(rig.waitState(kPlayerStopped));
    ExpectRightPictures(rig.observer.of(1));
    ExpectRightPictures(rig.observer.of(2));
    for (uint32_t channel : {1u, 2u}) {
        const std::vector<Picture> shown = rig.observer.of(channel);
        for (size_t i = 1; i < shown.size(); ++i)
            EXPECT_LT(shown[i - 1].offset, shown[i].offset);
    }
}

TEST(H264Player, FailuresReachTheChannelsStatus)
{
    {
        SCOPED_TRACE("lost connection while playing");
        Rig rig;
        FakeRecorder::RoppRecording recording = Recording();
        recording.failAfterFrames = 15;
        rig.fake.setRecording(1, recording);
        ASSERT_TRUE(rig.start());
        rig.add(1);
        rig.open();
        // Reading runs ahead of decoding, so the connection may be lost
        // before any picture is shown.
        ASSERT_TRUE(rig.observer.waitFor([&] { return rig.observer.hasStatus(1, kPlayerOpened); }));
        rig.player->Play(-1, true);
        ASSERT_TRUE(rig.waitUntil([&] {
            int state = -1;
            rig.player->GetState(&state);
            return state == kPlayerPlaying || !rig.player->IsConnected();
        }));
        rig.step(1500);  // the pictures up to there are shown, so reading goes on
        ASSERT_TRUE(rig.observer.waitFor([&] { return rig.observer.hasStatus(1, kPlayerReadFailed); }))
            << rig.fake.framesServed() << " sets served; " << rig.describe();
        EXPECT_TRUE(rig.waitUntil([&] { return !rig.player->IsConnected(); }));
    }
    {
        SCOPED_TRACE("no file for one channel, a refused set-up for another");
        Rig rig;
        FakeRecorder::RoppRecording empty = Recording();
        empty.fileInfos.clear();
        rig.fake.setRecording(1, Recording());
        rig.fake.setRecording(2, empty);
        ASSERT_TRUE(rig.start());
        rig.add(1);
        rig.add(2);
        rig.open();
        ASSERT_TRUE(rig.observer.waitFor([&] { return rig.observer.hasStatus(2, kPlayerOpenFailed); }));
        ASSERT_TRUE(rig.observer.waitPicture(1, 0)) << rig.describe();
        EXPECT_TRUE(rig.player->IsConnected());

        rig.add(3);  // the recorder knows no camera 3: its set-up fails
        rig.open();
        ASSERT_TRUE(rig.observer.waitFor([&] { return rig.observer.hasStatus(3, kPlayerOpenFailed); }));
        EXPECT_TRUE(rig.waitUntil([&] { return !rig.player->IsConnected(); }));
    }
}

TEST(H264Player, SpeedsOutsideTheRangeAreIgnored)
{
    Rig rig;
    ASSERT_TRUE(rig.start());
    const uint32_t slow = TextProtocols::settings().playerSlowCycleSleepMs;
    rig.player->SetSpeed(0.05f);
    rig.player->SetSpeed(65.0f);
    rig.player->SetSpeed(1.0f);  // the current speed
    rig.player->SetSpeed(0.0625f);
    ASSERT_TRUE(rig.waitUntil([&] { return rig.player->GetSpeed() == 0.0625f; }));
    EXPECT_EQ(rig.player->GetCycleSleepMs(), slow);
    EXPECT_EQ(rig.player->GetDropMode(), 0);
    rig.player->SetSpeed(64.0f);
    ASSERT_TRUE(rig.waitUntil([&] { return rig.player->GetSpeed() == 64.0f; }));
    EXPECT_EQ(rig.player->GetCycleSleepMs(), TextProtocols::settings().playerCycleSleepMs);
    EXPECT_EQ(rig.player->GetDropMode(), 1);
    rig.player->Play(-1, true);
    ASSERT_TRUE(rig.waitUntil([&] { return rig.player->GetSpeed() == 1.0f; }));
    ASSERT_TRUE(rig.waitUntil([&] { return rig.player->GetDropMode() == 0; }));
}
