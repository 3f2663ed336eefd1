// "Open with" while the window is open: a second start hands its file to
// the running window over a local socket and ends. The socket lives in the
// user's runtime folder ($XDG_RUNTIME_DIR, private to the user), else in
// /tmp under a name with the user's id; either way only the user may use it,
// and a client talks only to a socket the user owns.
#pragma once

#include <QObject>
#include <QString>

#include <filesystem>

class QLocalServer;

namespace qv {

std::filesystem::path OpenRequestSocketPath();

// The second start's side: hands `file` (an absolute path; empty to only
// bring the window forward) to the running window. False when no running
// window answers.
bool HandToRunningWindow(const QString& file);

// The running window's side.
class COpenRequestServer : public QObject {
  Q_OBJECT

 public:
  explicit COpenRequestServer(QObject* parent = nullptr);
  ~COpenRequestServer() override;

  // Starts listening; call only while holding the instance lock (an old
  // socket of that name is removed first).
  bool Listen();

 signals:
  // A second start asked for `file` (empty: just come forward).
  void FileHanded(const QString& file);

 private:
  void OnConnection();
  QLocalServer* server_ = nullptr;
};

}  // namespace qv
