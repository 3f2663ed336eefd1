// Threads of the program's own work (the repair, the save, the copies,
// waiting for a started program) never take the stopping signals (SIGINT,
// SIGTERM, SIGHUP): those are for the front end to act on (the terminal
// takes them on a thread of its own). A signal that lands on a worker thread
// may be handled only when that thread gets to it, or be lost with it.
#pragma once

#include <signal.h>

#include <thread>
#include <utility>

namespace qv {

// SIGINT, SIGTERM and SIGHUP.
sigset_t StopSignals();

// Blocks the stopping signals on the calling thread while it lives, so that
// a thread started meanwhile starts with them blocked; restores the mask
// after.
class StopSignalsBlocked {
 public:
  StopSignalsBlocked();
  ~StopSignalsBlocked();
  StopSignalsBlocked(const StopSignalsBlocked&) = delete;
  StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

 private:
  sigset_t saved_;
  bool restore_ = false;
};

template <class F>
std::thread StartWorkerThread(F&& work) {
  StopSignalsBlocked blocked;
  return std::thread(std::forward<F>(work));
}

}  // namespace qv
