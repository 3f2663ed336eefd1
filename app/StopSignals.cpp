/*
 * Carries a signal from its handler to the event loop through a process-wide pipe, since a handler
 * may not call into Qt. g_taken keeps the first signal's number until a CStopSignals is built or
 * destroyed, so a second signal finds it set even after onStop has returned.
 */
#include "app/StopSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

#include "platform/PartialFiles.h"

namespace qv {

namespace {

int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_taken = 0;
struct sigaction g_before[3];
constexpr int kSignals[3] = {SIGTERM, SIGHUP, SIGINT};

void OnSignal(int signo) {
  if (g_taken != 0) {
    // The stop did not end the program: end it now.
    RemovePartialFilesNow();
    // The status comes from the first signal, not this one: SIGTERM is 15 and gives 143.
    _exit(128 + g_taken);
  }
  g_taken = signo;
  const unsigned char byte = static_cast<unsigned char>(signo);
  ssize_t ignored = ::write(g_pipe[1], &byte, 1);
  (void)ignored;
}

}  // namespace

CStopSignals::CStopSignals(std::function<void(int)> onStop, QObject* parent)
    : QObject(parent), onStop_(std::move(onStop)) {
  // The pipe is made once and reused by later objects. If it cannot be made, no handler is
  // installed and the destructor has nothing to put back.
  if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  g_taken = 0;
  notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &CStopSignals::OnReadable);
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &sa, &g_before[i]);
}

CStopSignals::~CStopSignals() {
  if (!notifier_) return;
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &g_before[i], nullptr);
  g_taken = 0;
}

void CStopSignals::OnReadable() {
  unsigned char byte = 0;
  int signo = 0;
  while (::read(g_pipe[0], &byte, 1) == 1) signo = byte;
  if (signo != 0 && onStop_) onStop_(signo);
}

}  // namespace qv
