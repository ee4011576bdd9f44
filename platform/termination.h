// A request from the session to end the program (SIGTERM, SIGINT, SIGHUP), delivered
// through the event loop like a window's close message.
#pragma once
#include <QObject>

class QSocketNotifier;

namespace quelta::platform {

class Termination_Watch : public QObject {
  Q_OBJECT
 public:
  explicit Termination_Watch(QObject* parent = nullptr);
  ~Termination_Watch() override;

 signals:
  void requested();

 private:
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace quelta::platform
