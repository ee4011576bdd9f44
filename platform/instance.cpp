#include "platform/instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <unistd.h>

#include "platform/events.h"
#include "platform/folders.h"

namespace quelta::platform {
namespace {

// Copies that share a settings folder are one installation; names are keyed by it.
QString Key(const std::string& kind, const std::string& name) {
  QByteArray seed = QByteArray::fromStdString(Windows_Folder() + "\n" + kind + "\n" + name);
  return QString::fromLatin1(QCryptographicHash::hash(seed, QCryptographicHash::Sha1).toHex().left(20));
}

// Both are empty when there is no folder of our own for them.
QString Lock_Path(const std::string& program) {
  std::string folder = Runtime_Folder();
  if (folder.empty()) return {};
  return QString::fromStdString(folder) + "/" + QString::fromStdString(program) + "-" + Key("lock", program) +
         ".lock";
}

QString Socket_Path(const std::string& title) {
  std::string folder = Runtime_Folder();
  if (folder.empty()) return {};
  return QString::fromStdString(folder) + "/win-" + Key("window", title) + ".sock";
}

const QByteArray kCloseRequest = "close\n";
const QByteArray kShowRequest = "show\n";
const QByteArray kRequestDone = "done\n";

}  // namespace

Instance_Lock::Instance_Lock(const std::string& program)
    : lock_(std::make_unique<QLockFile>(Lock_Path(program))) {
  lock_->setStaleLockTime(0);
}

Instance_Lock::~Instance_Lock() = default;

bool Instance_Lock::Try_Acquire(int wait_ms) {
  if (lock_->isLocked()) return true;
  if (wait_ms <= 0) return lock_->tryLock(0);
  // Waits with the event loop running, so the copy being closed can answer.
  for (int waited = 0; waited <= wait_ms; waited += 50) {
    if (lock_->tryLock(0)) return true;
    Events_Wait(50);
  }
  return false;
}

bool Instance_Lock::Held() const { return lock_->isLocked(); }

bool Instance_Lock::Held_By_Other() const { return lock_->error() == QLockFile::LockFailedError; }

bool Another_Copy_Running(const std::string& program) {
  QLockFile probe(Lock_Path(program));
  probe.setStaleLockTime(0);
  if (probe.tryLock(0)) {
    probe.unlock();
    return false;
  }
  return probe.error() == QLockFile::LockFailedError;
}

Close_Listener::Close_Listener(const std::string& title, QObject* parent)
    : QObject(parent), server_(std::make_unique<QLocalServer>()) {
  QString path = Socket_Path(title);
  if (path.isEmpty()) return;
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(path)) {
    // A socket left by a copy that died answers nobody; a live one keeps its title.
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(200)) return;
    QLocalServer::removeServer(path);
    if (!server_->listen(path)) return;
  }
  connect(server_.get(), &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
      connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
      connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
        if (!peer->canReadLine()) return;
        QByteArray line = peer->readLine(16);  // the longest request and more
        if (line != kCloseRequest && line != kShowRequest) {
          peer->disconnectFromServer();
          return;
        }
        QPointer<QLocalSocket> guard(peer);
        if (line == kCloseRequest)
          emit close_requested();
        else
          emit show_requested();
        if (guard) {
          guard->write(kRequestDone);
          guard->flush();
          guard->disconnectFromServer();
        }
      });
    }
  });
}

Close_Listener::~Close_Listener() {
  if (server_) server_->close();
}

bool Close_Listener::Listening() const { return server_ && server_->isListening(); }

namespace {

bool Window_Request(const std::string& title, const QByteArray& request, int timeout_ms) {
  QString path = Socket_Path(title);
  if (path.isEmpty()) return false;
  // The receiver is another process: the socket's own waits suffice and nothing of this
  // one runs meanwhile.
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(timeout_ms)) return false;
  socket.write(request);
  socket.waitForBytesWritten(timeout_ms);
  // The receiver answers once its close handler has run, or simply goes away.
  QDeadlineTimer deadline(timeout_ms);
  while (socket.state() == QLocalSocket::ConnectedState && !socket.canReadLine() && !deadline.hasExpired())
    socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
  return true;
}

}  // namespace

bool Window_Close_Request(const std::string& title, int timeout_ms) {
  return Window_Request(title, kCloseRequest, timeout_ms);
}

bool Window_Show_Request(const std::string& title, int timeout_ms) {
  return Window_Request(title, kShowRequest, timeout_ms);
}

}  // namespace quelta::platform
