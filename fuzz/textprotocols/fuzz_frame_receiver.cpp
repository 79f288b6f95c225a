// Feeds a ROSP frame stream to the receiver over a real socket pair, then
// splits what it delivers.
#include <apr_portable.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "engine/textprotocols/FrameUtils.h"
#include "engine/textprotocols/live/ROSPReceiver.h"
#include "engine/textprotocols/transport/TextProtocolSettings.h"

namespace {

// Any status report, whatever its code, ends the wait in the entry point. The flag is atomic
// because that loop polls it while the receiver is running.
struct Owner : CROSPReceiverOwner {
  std::atomic<bool> failed{false};
  void ReportStatus(int) override { failed = true; }
};

// Splits each frame as H264 whatever the stream announced. The blocks are allocated by the split
// and must go back through FreeSubFrames.
void OnFrame(const ROSPFrame* frame, int, void*) {
  std::vector<ROSPSubFrameHeader> headers;
  std::vector<uint8_t*> blocks =
      SplitSubFrames(kFourCCH264, frame->data, static_cast<int>(frame->payloadLength), &headers);
  FreeSubFrames(blocks);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Short waits keep an input that stops in mid-frame from holding up the run.
  TextProtocols::settings().frameReceiveTimeoutMs = 50;
  TextProtocols::settings().frameWaitMs = 10;
  // Keep inputs from claiming huge buffers under the fuzzer's memory limit.
  TextProtocols::settings().maxBodyBytes = 1 << 20;

  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  apr_pool_t* pool = nullptr;
  apr_pool_create(&pool, nullptr);
  apr_socket_t* socket = nullptr;
  apr_os_sock_t native = fds[0];
  // Wraps the existing descriptor instead of opening a socket; the other end stays a plain
  // descriptor for the sender below.
  apr_os_sock_put(&socket, &native, pool);

  Owner owner;
  {
    CROSPReceiver receiver(&owner);
    receiver.Attach(socket, pool);
    receiver.SetFrameCallback(OnFrame, nullptr);
    // Started before anything is sent: with nobody reading, an input larger than the socket buffer
    // would block the send for good.
    receiver.Start();
    size_t sent = 0;
    while (sent < size) {
      // May take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into an
      // error return instead of a signal that ends the process.
      ssize_t n = ::send(fds[1], data + sent, size - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    ::shutdown(fds[1], SHUT_WR);
    while (!owner.failed.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    receiver.Stop();
  }
  ::close(fds[1]);
  return 0;
}
