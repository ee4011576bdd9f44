/*
 * Runs "admin-user add": reads --db and the positional arguments, checks the name, reads the
 * password from the first line of input, opens the report store and then the admin store on the
 * same database, and sets the user. Bad usage, name or password exits with 2 before the database
 * is touched; a store failure exits with 1.
 */
#include "tools/fwserver/admin_user.h"

#include <string>
#include <vector>

#include "tools/fwserver/admin_store.h"
#include "tools/fwserver/report_store.h"

namespace fwserver {

int Admin_User_Command(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err) {
  std::vector<std::string> args(argv, argv + argc), rest;
  std::string db;
  for (size_t i = 0; i < args.size(); ++i) {
    // A bare "--db" as the last argument matches neither form and is refused as an unknown option.
    if (args[i] == "--db" && i + 1 < args.size()) {
      db = args[++i];
    } else if (args[i].rfind("--db=", 0) == 0) {
      db = args[i].substr(5);
    } else if (args[i].rfind("--", 0) == 0) {
      err << "fwserver: unknown option " << args[i]
          << "\nusage: fwserver admin-user add NAME [--db DB] <data folder>\n";
      return 2;
    } else {
      rest.push_back(args[i]);
    }
  }
  if (rest.size() != 3 || rest[0] != "add") {
    err << "usage: fwserver admin-user add NAME [--db DB] <data folder>\n"
           "       (the password is read from standard input)\n";
    return 2;
  }
  const std::string& name = rest[1];
  if (!User_Name_Valid(name)) {
    err << "fwserver: a user name is 1 to 64 letters, digits, '.', '_' or '-'\n";
    return 2;
  }
  // Without --db, the database is reports.sqlite in the data folder.
  if (db.empty()) db = rest[2] + "/reports.sqlite";
  // One line, read with a bound; its line end is not part of the password.
  std::string password;
  char c = 0;
  while (password.size() <= 4096 && in.get(c) && c != '\n') password += c;
  // Drops the carriage return of a CRLF line end.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (password.size() < 10 || password.size() > 4096) {
    err << "fwserver: give the password, 10 to 4096 bytes, as the first line of standard input\n";
    return 2;
  }
  std::string why;
  // The report tables first, so the store is whole for every other command from now on.
  auto store = Report_Store_Open(db, 1, why) ? Admin_Store::Open(db, why) : nullptr;
  if (!store) {
    err << "fwserver: report store: " << why << "\n";
    return 1;
  }
  if (!store->User_Set(name, password, why)) {
    err << "fwserver: " << why << "\n";
    return 1;
  }
  out << "dashboard user " << name << " added\n";
  return 0;
}

}  // namespace fwserver
