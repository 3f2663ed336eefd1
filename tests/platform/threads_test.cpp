#include "platform/Threads.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace qv {
namespace {

std::atomic<pthread_t> g_handledOn{};
std::atomic<int> g_handled{0};

void Record(int) {
  g_handledOn = pthread_self();
  g_handled = 1;
}

bool StopSignalsBlockedHere() {
  sigset_t now;
  pthread_sigmask(SIG_SETMASK, nullptr, &now);
  return sigismember(&now, SIGINT) == 1 && sigismember(&now, SIGTERM) == 1 && sigismember(&now, SIGHUP) == 1;
}

// A stopping signal sent to the process while a work thread runs is taken by
// the thread that started it, never by the work thread (which would act on
// it late, or lose it when it ends first).
TEST(WorkerThreads, NeverTakeTheStopSignals) {
  struct sigaction sa {}, old {};
  sa.sa_handler = Record;
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(SIGHUP, &sa, &old), 0);
  ASSERT_FALSE(StopSignalsBlockedHere());

  std::atomic<int> started{0}, done{0};
  std::atomic<bool> blockedInWorker{false};
  std::thread worker = StartWorkerThread([&] {
    blockedInWorker = StopSignalsBlockedHere();
    started = 1;
    while (!done) std::this_thread::yield();
  });
  EXPECT_FALSE(StopSignalsBlockedHere()) << "the starting thread's mask is restored";
  while (!started) std::this_thread::yield();
  kill(getpid(), SIGHUP);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!g_handled && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  done = 1;
  worker.join();
  sigaction(SIGHUP, &old, nullptr);

  EXPECT_TRUE(blockedInWorker);
  ASSERT_EQ(g_handled, 1);
  EXPECT_TRUE(pthread_equal(g_handledOn.load(), pthread_self()));
}

}  // namespace
}  // namespace qv
