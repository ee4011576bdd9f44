/*
 * Drives a throw-away PostgreSQL cluster through the pg_cluster.sh script and talks to it through
 * libpq. The constructor opens the temporary folder to other users and starts the server. The
 * start action's output is kept as the address of the postgres database, and Database rewrites
 * that address for each new database. Value opens one connection per statement and closes it
 * again.
 */
#include "tests/support/pg_cluster.h"

#include <libpq-fe.h>

#include <QFile>
#include <cstdio>

#include "tests/support/script_run.h"

namespace quelta::test {

Pg_Cluster::Pg_Cluster() {
  // The cluster runs as another user when the tests run as root: it must pass through here.
  QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                         QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                         QFile::ExeOther);
  Start();
}

Pg_Cluster::~Pg_Cluster() { Stop(); }

bool Pg_Cluster::Script(const char* action) {
  // The script gets the action and the cluster's own folder. Only a start that succeeded sets the
  // address, so Started() turns true only after one.
  const std::optional<std::string> out = Script_Run("pg_cluster.sh", {action, dir_.path() + "/pg"});
  if (out && std::string(action) == "start") address_ = *out;
  return out.has_value();
}

bool Pg_Cluster::Start() { return Script("start"); }

bool Pg_Cluster::Stop() { return Script("stop"); }

std::string Pg_Cluster::Database(const std::string& name) {
  if (Value(address_, "CREATE DATABASE \"" + name + "\"") == "<error>") return {};
  std::string address = address_;
  // Swaps the database part of the address. For example, ".../postgres?host=..." with name "t1"
  // becomes ".../t1?host=...", where 10 is the length of "/postgres?".
  return address.replace(address.find("/postgres?"), 10, "/" + name + "?");
}

std::string Pg_Cluster::Value(const std::string& address, const std::string& sql) {
  PGconn* conn = PQconnectdb(address.c_str());
  PGresult* res = PQexec(conn, sql.c_str());
  std::string value = "<error>";
  // A command gives an empty text and a query its first field, or empty when it has no rows; any
  // other status keeps "<error>" and prints the statement with libpq's message.
  if (PQresultStatus(res) == PGRES_COMMAND_OK) value = "";
  if (PQresultStatus(res) == PGRES_TUPLES_OK) value = PQntuples(res) > 0 ? PQgetvalue(res, 0, 0) : "";
  if (value == "<error>") std::fprintf(stderr, "%s: %s", sql.c_str(), PQerrorMessage(conn));
  PQclear(res);
  PQfinish(conn);
  return value;
}

}  // namespace quelta::test
