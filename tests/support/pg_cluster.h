// A throw-away PostgreSQL cluster for a test (scripts/pg_cluster.sh): its own folder and
// socket, trust authentication inside that folder only; stopped and removed at the end.
#pragma once
#include <QTemporaryDir>
#include <string>

namespace quelta::test {

class Pg_Cluster {
 public:
  Pg_Cluster();  // starts it; Started() tells whether that worked
  ~Pg_Cluster();
  Pg_Cluster(const Pg_Cluster&) = delete;
  Pg_Cluster& operator=(const Pg_Cluster&) = delete;

  bool Started() const { return !address_.empty(); }
  // A new empty database of that name; its postgresql:// address, empty on failure.
  std::string Database(const std::string& name);
  // Stops the server, and starts it again on the same data and socket.
  bool Stop();
  bool Start();
  // Runs sql in the database at address; the first column of the first row, or "<error>".
  static std::string Value(const std::string& address, const std::string& sql);

 private:
  bool Script(const char* action);
  QTemporaryDir dir_;
  std::string address_;  // of the postgres database
};

}  // namespace quelta::test
