// A program with a window title: answers a close request by writing a marker file and
// ending, as the agent's main window does.
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <fstream>

#include "platform/instance.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) return 2;
  std::string marker = argv[2];
  quelta::platform::Close_Listener listener(argv[1]);
  if (!listener.Listening()) return 3;
  QObject::connect(&listener, &quelta::platform::Close_Listener::close_requested, [&] {
    std::ofstream(marker) << "closed";
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
  });
  std::printf("ready\n");
  std::fflush(stdout);
  QTimer::singleShot(20000, &app, &QCoreApplication::quit);  // never outlive a broken test
  return app.exec();
}
