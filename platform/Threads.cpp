#include "platform/Threads.h"

#include <pthread.h>

namespace qv {

StopSignalsBlocked::StopSignalsBlocked() {
  sigset_t stop;
  sigemptyset(&stop);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stop, s);
  restore_ = pthread_sigmask(SIG_BLOCK, &stop, &saved_) == 0;
}

StopSignalsBlocked::~StopSignalsBlocked() {
  if (restore_) pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

}  // namespace qv
