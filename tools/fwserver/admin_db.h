// The dashboard's access to the report store's database (a SQLite file or PostgreSQL):
// statements with $1, $2 ... parameters, every value passed and read as text. One connection,
// taken in turns: the dashboard's few users need no more.
#pragma once
#include <memory>
#include <string>
#include <vector>

namespace fwserver {

using Db_Row = std::vector<std::string>;  // NULL reads as ""

class Admin_Db {
 public:
  virtual ~Admin_Db() = default;
  // Runs one statement; its rows go to rows when given. False, with why, on failure.
  virtual bool Run(const std::string& sql, const std::vector<std::string>& params, std::vector<Db_Row>* rows,
                   std::string& why) = 0;
  // Runs several statements as one transaction (under a lock shared by every server on
  // PostgreSQL), for making tables.
  virtual bool Script(const std::string& sql, std::string& why) = 0;
};

// Opens the database --db names; nothing, with why, when it cannot.
std::unique_ptr<Admin_Db> Admin_Db_Open(const std::string& db, std::string& why);

}  // namespace fwserver
