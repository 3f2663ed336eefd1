/*
 * Blocks the stopping signals around a thread's start, since a thread inherits its creator's mask.
 */
#include "platform/Threads.h"

#include <pthread.h>

namespace qv {

sigset_t StopSignals() {
  sigset_t stop;
  sigemptyset(&stop);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stop, s);
  return stop;
}

StopSignalsBlocked::StopSignalsBlocked() {
  const sigset_t stop = StopSignals();
  restore_ = pthread_sigmask(SIG_BLOCK, &stop, &saved_) == 0;
}

StopSignalsBlocked::~StopSignalsBlocked() {
  // Skipped when blocking failed, as there is then nothing to undo.
  if (restore_) pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

}  // namespace qv
