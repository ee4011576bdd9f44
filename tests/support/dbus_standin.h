// What the D-Bus stand-ins share (notify_standin, sni_watcher_standin): texts from the bus
// cut to a bound, the record file they append one JSON line to per call they note, and their
// start: the session bus, the object at its path, the well-known name, "ready" on stdout.
#pragma once
#include <QFile>
#include <QJsonObject>
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>

class QObject;

namespace quelta::test {

// The text cut to at most max_bytes of UTF-8, at a character boundary.
QString Bounded(const QString& text, std::size_t max_bytes);

class Record_File {
 public:
  bool Open(const QString& path);
  // One compact JSON line, flushed at once so a script reads it while the stand-in runs.
  void Append(const QJsonObject& line);

 private:
  QFile file_;
};

// The whole program: a QCoreApplication, the record file from the one argument, serve()
// making the stand-in's object, registering it on the session bus and taking its name (null
// when it cannot), then "ready" on stdout and the event loop. usage names the arguments.
int Standin_Main(int argc, char** argv, const char* usage,
                 const std::function<std::unique_ptr<QObject>(Record_File& record)>& serve);

// Registers object at path on the session bus with the options, then takes name; a failure
// is said on stderr.
bool Standin_Register(QObject* object, const QString& path, const QString& name, int options);

}  // namespace quelta::test
