// The rodex graph itself: frames, chains, fan-out, ownership and the factory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/media/BaseFilter.h"
#include "engine/media/FilterManager.h"
#include "engine/media/FrameBuffer.h"
#include "media/VideoFixtures.h"
#include "sysutils/ExtBufMgr.h"
#include "sysutils/Holder.h"

namespace {

using rodex::BaseFilter;
using rodex::FrameBuffer;

// A filter that records what reaches it and hands it on.
class Recorder : public BaseFilter {
 public:
  // The log and the optional deletion counter belong to the test and must outlive the filter,
  // since the destructor still writes to the counter.
  Recorder(std::string name, std::vector<std::string>* log, int* deleted = nullptr)
      : BaseFilter(nullptr, nullptr, nullptr), name_(std::move(name)), log_(log), deleted_(deleted) {}
  Recorder(std::string name, std::vector<std::string>* log, rodex::FilterCallback cb, void* user)
      : BaseFilter(cb, user, nullptr), name_(std::move(name)), log_(log) {}
  ~Recorder() override {
    if (deleted_) ++*deleted_;
  }
  int process(FrameBuffer* frame) override {
    // Logged before delivery, so a filter's entry always stands ahead of those of its downstream
    // filters. The text is the name and the frame's time, as in "head:5".
    log_->push_back(name_ + ":" + std::to_string(frame->attributes().time));
    deliver(frame);
    // Refusing changes the return value only; by then the frame has already been recorded and
    // delivered.
    return refuse_ ? rodex::FILTER_REFUSED : rodex::FILTER_TAKEN;
  }
  bool refuse_ = false;

 private:
  std::string name_;
  std::vector<std::string>* log_;
  int* deleted_ = nullptr;
};

TEST(FilterGraph, NewRecordsHaveTheDocumentedDefaults) {
  rodex::FrameAttributes a;
  EXPECT_EQ(a.size, 0);
  EXPECT_FALSE(a.compressed);
  EXPECT_FALSE(a.data);
  EXPECT_EQ(a.streamInfo.immervisionSetting, -1);
  EXPECT_EQ(a.streamInfo.immervisionSdkId, -1);
  EXPECT_TRUE(a.streamInfo.mimeType.empty());
  FrameBuffer* f = new FrameBuffer;
  // A new frame starts with one reference, held by its creator. Both calls return the count after
  // the change, and after the release that returns 0 the pointer must not be used again.
  EXPECT_EQ(f->addRef(), 2u);
  EXPECT_EQ(f->release(), 1u);
  EXPECT_EQ(f->release(), 0u);  // deleted here (ASan checks the rest)
}

TEST(FilterGraph, PushWithoutFirstFilterReturnsZeroAndKeepsNoReference) {
  rodex::FilterManager* m = rodex::CreateFilterManager();
  SysUtils::RefcntPointer data = VideoFixtures::pooled({1, 2, 3});
  // With no filter to take it, the part is refused, and the holder's count must be back at 1, the
  // test's own reference. A higher count would mean that the buffer was never given back.
  EXPECT_EQ(m->push(data, 3, 10, 20, true), rodex::FILTER_REFUSED);
  EXPECT_EQ(static_cast<SysUtils::Holder*>(data.holder())->count(), 1u);
  rodex::ReleaseFilterManager(m);
  rodex::ReleaseFilterManager(nullptr);
}

TEST(FilterGraph, PushSharesTheBufferAndCarriesEveryField) {
  VideoFixtures::Collector out;
  rodex::FilterManager* m = rodex::CreateFilterManager();
  m->setFirst(rodex::CreateFilter(rodex::FILTER_BYPASS, &VideoFixtures::Collector::callback, &out, nullptr));
  SysUtils::RefcntPointer data = VideoFixtures::pooled({9, 8, 7, 6});
  rodex::StreamInfo info;
  // The lens settings 4 and 5 differ from their default of -1 and from each other, so a field that
  // is dropped or swapped on the way shows up in the checks below.
  info.flip = true;
  info.immervisionSetting = 4;
  info.immervisionSdkId = 5;
  info.receivedSize = 4;
  info.mimeType = "video/x-h264";
  info.configType = "server;id=7";
  info.serverId = 7;
  info.last = true;
  info.requestStamp = 1234;
  EXPECT_EQ(m->push(data, 4, 111, 222, true, &info), rodex::FILTER_TAKEN);
  ASSERT_EQ(out.frames.size(), 1u);
  const rodex::FrameAttributes& a = out.frames[0].attributes;
  // The buffer addresses are compared, not the bytes, because a copy with equal contents would
  // pass a comparison of bytes.
  EXPECT_EQ(a.data.buffer(), data.buffer()) << "the part must never be copied";
  EXPECT_EQ(a.size, 4);
  EXPECT_EQ(a.time, 111);
  EXPECT_EQ(a.auxValue, 222);
  EXPECT_TRUE(a.keyFrame);
  EXPECT_TRUE(a.compressed);
  EXPECT_TRUE(a.streamInfo.flip);
  EXPECT_EQ(a.streamInfo.immervisionSetting, 4);
  EXPECT_EQ(a.streamInfo.immervisionSdkId, 5);
  EXPECT_EQ(a.streamInfo.mimeType, "video/x-h264");
  EXPECT_EQ(a.streamInfo.serverId, 7u);
  EXPECT_TRUE(a.streamInfo.last);
  EXPECT_EQ(a.streamInfo.requestStamp, 1234);
  EXPECT_EQ(out.nonZeroErrors, 0);
  rodex::ReleaseFilterManager(m);
  // The copy the collector kept still holds the bytes after the chain is gone.
  EXPECT_EQ(out.frames[0].attributes.data.buffer(), data.buffer());
  EXPECT_EQ(static_cast<const uint8_t*>(out.frames[0].attributes.data.buffer())[0], 9);
}

TEST(FilterGraph, FanOutKeepsTheOrderAndDeletingTheManagerDeletesEachFilterOnce) {
  std::vector<std::string> log;
  int deleted = 0;
  auto* head = new Recorder("head", &log, &deleted);
  auto* a = new Recorder("a", &log, &deleted);
  auto* b = new Recorder("b", &log, &deleted);
  auto* c = new Recorder("c", &log, &deleted);
  // The graph is head to a and b, and a to c. Delivery goes depth first: a hands the frame to c
  // before head turns to b, which gives the order head, a, c, b.
  head->addDownstream(a);
  head->addDownstream(b);
  a->addDownstream(c);
  rodex::FilterManager* m = rodex::CreateFilterManager();
  m->setFirst(head);
  SysUtils::RefcntPointer data = VideoFixtures::pooled({1});
  m->push(data, 1, 5, 0, false);
  EXPECT_EQ(log, (std::vector<std::string>{"head:5", "a:5", "c:5", "b:5"}));
  rodex::ReleaseFilterManager(m);
  // Releasing the manager deletes the first filter, and each filter deletes those below it, so
  // filters that were added downstream must not be deleted by the caller.
  EXPECT_EQ(deleted, 4);
}

TEST(FilterGraph, PushReturnsTheFirstFiltersResult) {
  std::vector<std::string> log;
  auto* head = new Recorder("head", &log);
  head->refuse_ = true;
  // The manager deletes head when it goes out of scope, so the test has no delete of its own.
  rodex::FilterManager m;
  m.setFirst(head);
  EXPECT_EQ(m.push(VideoFixtures::pooled({1}), 1, 0, 0, false), rodex::FILTER_REFUSED);
}

TEST(FilterGraph, SetFirstLeavesThePreviousChainToItsOwner) {
  std::vector<std::string> log;
  int deleted = 0;
  auto* first = new Recorder("first", &log, &deleted);
  auto* second = new Recorder("second", &log, &deleted);
  {
    rodex::FilterManager m;
    m.setFirst(first);
    // Setting a new first filter only replaces the pointer. The manager's end then deletes second
    // alone, count 1, and first is still the test's to delete, which brings the count to 2.
    m.setFirst(second);
  }
  EXPECT_EQ(deleted, 1);
  delete first;
  EXPECT_EQ(deleted, 2);
}

TEST(FilterGraph, GetAttributesSharesTheDataBeyondTheFramesLife) {
  rodex::FrameAttributes kept;
  {
    FrameBuffer* f = new FrameBuffer;
    rodex::FrameAttributes a;
    a.data = VideoFixtures::pooled({42, 43});
    a.size = 2;
    f->setAttributes(a);
    f->getAttributes(&kept);
    // A null target is accepted and ignored.
    f->getAttributes(nullptr);
    // This drops the frame's only reference and deletes it. The copied attributes hold their own
    // reference to the pooled buffer, so the byte 43 can still be read below.
    f->release();
  }
  ASSERT_TRUE(kept.data.buffer());
  EXPECT_EQ(static_cast<const uint8_t*>(kept.data.buffer())[1], 43);
}

TEST(FilterGraph, FactoryKnowsTypesZeroToEightOnly) {
  struct Row {
    uint32_t type;
    bool exists;
  };
  // Types 6 and 7 depend on whether the program links the audio library.
  const Row rows[] = {{rodex::FILTER_THREAD, true},
                      {rodex::FILTER_H264_DECODER, true},
                      {rodex::FILTER_MPEG4_DECODER, true},
                      {rodex::FILTER_MJPEG_DECODER, true},
                      {rodex::FILTER_MXPEG_DECODER, true},
                      {rodex::FILTER_SCALER, true},
                      {rodex::FILTER_BYPASS, true},
                      {9, false},
                      {0xFFFFFFFFu, false}};
  for (const Row& row : rows) {
    BaseFilter* f = rodex::CreateFilter(row.type, nullptr, nullptr, &SysUtils::ExtBufMgrAllocator::instance());
    EXPECT_EQ(f != nullptr, row.exists) << "type " << row.type;
    // For unknown types this deletes a null pointer, which does nothing, so the loop needs no
    // branch.
    delete f;
  }
}

TEST(FilterGraph, BypassWithoutDownstreamHandsTheFrameUnchangedToTheCallback) {
  VideoFixtures::Collector out;
  BaseFilter* bypass = rodex::CreateFilter(rodex::FILTER_BYPASS, &VideoFixtures::Collector::callback, &out, nullptr);
  FrameBuffer* f = new FrameBuffer;
  rodex::FrameAttributes a;
  a.compressed = true;
  a.size = 3;
  a.data = VideoFixtures::pooled({1, 2, 3});
  a.streamInfo.mimeType = "application/octet-stream";
  f->setAttributes(a);
  // The filter is called directly, without a manager. It does not use up the caller's reference,
  // so the test still has to release the frame itself afterwards.
  EXPECT_EQ(bypass->process(f), rodex::FILTER_TAKEN);
  ASSERT_EQ(out.frames.size(), 1u);
  EXPECT_TRUE(out.frames[0].attributes.compressed);
  EXPECT_EQ(out.frames[0].bytes, (VideoFixtures::Bytes{1, 2, 3}));
  EXPECT_EQ(out.frames[0].attributes.streamInfo.mimeType, "application/octet-stream");
  f->release();
  delete bypass;
}

}  // namespace
