/*
 * Passes a file path from one process to another as a line of UTF-8 over a local socket. The
 * sender writes the path and a newline and disconnects; the server lets bytes gather on each
 * connection until the newline is there, then emits FileHanded. An empty path travels as a bare
 * newline and arrives as an empty string.
 */
#include "app/OpenRequests.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>

#include <cstdlib>
#include <string>

namespace qv {
namespace fs = std::filesystem;

namespace {
constexpr int kWaitMs = 2000;
constexpr qint64 kLongestRequest = 64 * 1024;
}  // namespace

fs::path OpenRequestSocketPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return fs::path(runtime) / "qv-repair.socket";
  return fs::path("/tmp") / ("qv-repair-" + std::to_string(::getuid()) + ".socket");
}

bool HandToRunningWindow(const QString& file) {
  const fs::path path = OpenRequestSocketPath();
  // Only a socket of this user: in a shared /tmp another user could have
  // put one there to collect paths.
  struct stat st {};
  // lstat looks at the name itself, so a symbolic link is refused even when it leads to a socket.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) return false;
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(path.string()));
  if (!socket.waitForConnected(kWaitMs)) return false;
  const QByteArray request = file.toUtf8() + '\n';
  if (socket.write(request) != request.size()) return false;
  // waitForBytesWritten also returns false when nothing is left to write, so only bytes still
  // queued count as a failure.
  if (!socket.waitForBytesWritten(kWaitMs) && socket.bytesToWrite() > 0) return false;
  socket.disconnectFromServer();
  return true;
}

COpenRequestServer::COpenRequestServer(QObject* parent) : QObject(parent) {}

COpenRequestServer::~COpenRequestServer() {
  if (server_) server_->close();
}

bool COpenRequestServer::Listen() {
  const QString name = QString::fromStdString(OpenRequestSocketPath().string());
  // A socket file left behind by a crash would make listen fail.
  QLocalServer::removeServer(name);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &COpenRequestServer::OnConnection);
  return server_->listen(name);
}

void COpenRequestServer::OnConnection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    auto take = [this, socket] {
      while (socket->canReadLine()) {
        QByteArray line = socket->readLine(kLongestRequest);
        if (line.endsWith('\n')) line.chop(1);
        emit FileHanded(QString::fromUtf8(line));
      }
      // A request without its end of line is never taken; one too long is dropped.
      if (socket->bytesAvailable() > kLongestRequest) socket->abort();
    };
    connect(socket, &QLocalSocket::readyRead, this, take);
    // Data may have arrived before readyRead was connected, and no further signal need follow for
    // it.
    take();
  }
}

}  // namespace qv
