// What the frame, audio and status callbacks of one stream saw, for the
// site stream tests; the callbacks come from the engine's threads, a test
// waits on the record without pumping an event loop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/sdk/rosdk.h"

namespace SiteStreamTest {

using namespace std::chrono_literals;

// What the callbacks of one request saw.
struct Seen {
  std::mutex m;
  std::condition_variable cv;
  int frames = 0;
  std::vector<int32_t> lengths;
  int width = 0;
  int height = 0;
  std::string firstPicture;
  int audioBlocks = 0;
  std::vector<int32_t> audioFormat;  // rate, bits, channels of the last block
  std::vector<int32_t> statuses;

  bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = 20s) {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, limit, pred);
  }
  int frameCount() {
    std::lock_guard<std::mutex> l(m);
    return frames;
  }
  int audioCount() {
    std::lock_guard<std::mutex> l(m);
    return audioBlocks;
  }

  static void Frame(rosdk::ST_Rp_DataTime, const uint8_t* data, int32_t length, int32_t width, int32_t height,
                    void* user) {
    auto* s = static_cast<Seen*>(user);
    std::lock_guard<std::mutex> l(s->m);
    if (s->frames++ == 0) s->firstPicture.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    s->lengths.push_back(length);
    s->width = width;
    s->height = height;
    s->cv.notify_all();
  }
  static void Audio(rosdk::ST_Rp_DataTime, const uint8_t*, int32_t, int32_t rate, int32_t bits, int32_t channels,
                    void* user) {
    auto* s = static_cast<Seen*>(user);
    std::lock_guard<std::mutex> l(s->m);
    ++s->audioBlocks;
    s->audioFormat = {rate, bits, channels};
    s->cv.notify_all();
  }
  static void Status(int32_t code, void* user) {
    auto* s = static_cast<Seen*>(user);
    std::lock_guard<std::mutex> l(s->m);
    s->statuses.push_back(code);
    s->cv.notify_all();
  }
};

}  // namespace SiteStreamTest
