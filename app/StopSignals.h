// The stopping signals (SIGTERM at a logout, SIGHUP, SIGINT) turned into a
// call on the window thread: the handler only writes the signal's number to
// a pipe that the event loop watches. A second signal while the first is
// being handled ends the process at once, after removing the partial files.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace qv {

class CStopSignals : public QObject {
  Q_OBJECT

 public:
  explicit CStopSignals(std::function<void(int signal)> onStop, QObject* parent = nullptr);
  // Puts the signals' earlier handling back.
  ~CStopSignals() override;

 private:
  void OnReadable();
  std::function<void(int)> onStop_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace qv
