// polkit's text authentication agent (pkttyagent) for this process: while it runs, the
// elevation command this process starts asks for the administrator's password on the terminal,
// where no desktop agent would answer (a text console, a terminal without a desktop's agent).
#pragma once
#include <QObject>
#include <string>

class QProcess;
class QSocketNotifier;
class QTimer;

namespace quelta::platform {

// How long the agent may take to register with polkit before it is given up.
inline constexpr int kAuthAgentReadyMs = 10000;

class Tty_Auth_Agent : public QObject {
  Q_OBJECT
 public:
  explicit Tty_Auth_Agent(QObject* parent = nullptr);
  // Ends the agent: it never outlives its owner.
  ~Tty_Auth_Agent() override;

  // Starts $QUELTA_TTY_AGENT_COMMAND, else pkttyagent, registered for this process
  // (--process pid,start-time), beside any agent the session has (--fallback), on this
  // process's terminal. ready comes once, from the event loop: true once it registered (it
  // closes the --notify-fd pipe), else false with why (not found, ended first, or not
  // registered within ready_ms), and then it is already ended. One start per agent.
  void Start(int ready_ms = kAuthAgentReadyMs);
  // Ends the agent and waits a bounded time for its end; no ready comes any more.
  void End();
  bool Running() const;

 signals:
  void ready(bool registered, const std::string& why);

 private:
  void Notified();
  void Ready(bool registered, const std::string& why);
  void Pipe_Close();

  QProcess* process_ = nullptr;
  QSocketNotifier* notifier_ = nullptr;
  QTimer* bound_ = nullptr;
  int notify_read_ = -1;
  bool told_ = false;   // ready is decided, or may no longer come
  bool ended_ = false;  // End was called: nothing more comes
};

}  // namespace quelta::platform
