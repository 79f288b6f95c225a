// Runs a program beside a loopback fake recorder whose channel 1 streams
// ffmpeg's test picture and tone in a loop, for tests of programs that are
// built outside the test framework (against the installed interface). The
// program finds the recorder's port in SENTROVA_FAKE_RECORDER_PORT; the exit
// status is the program's own.
//   fake_recorder_fixture PROGRAM [ARGUMENTS...]
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "peers/FakeRecorder.h"
#include "peers/FakeRecorderMedia.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s PROGRAM [ARGUMENTS...]\n", argv[0]);
    return 2;
  }
  const Peers::FakeRecorder::LiveChannel channel = Peers::TestSourceLiveChannel(10, true);
  if (channel.frames.empty()) {
    fprintf(stderr, "ffmpeg made no media\n");
    return 3;
  }
  Peers::FakeRecorder fake;
  if (!fake.start()) {
    fprintf(stderr, "the fake recorder did not start\n");
    return 3;
  }
  fake.setLiveChannel(1, channel);
  setenv("SENTROVA_FAKE_RECORDER_PORT", std::to_string(fake.port()).c_str(), 1);
  const pid_t child = fork();
  if (child < 0) return 3;
  if (child == 0) {
    execv(argv[1], argv + 1);
    perror(argv[1]);
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return 3;
  }
  fake.stop();
  if (WIFSIGNALED(status)) {
    fprintf(stderr, "%s ended by signal %d\n", argv[1], WTERMSIG(status));
    return 1;
  }
  return WEXITSTATUS(status);
}
