// The dashboard's own tables in the report store's database: its users (Argon2id hashes),
// their sessions (only a digest of each session's key is kept) and failed logins per client
// address, which hold a guessing client back.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tools/fwserver/admin_db.h"

namespace fwserver {

inline constexpr int64_t kSessionSeconds = 8 * 3600;
inline constexpr int kLoginFailuresAllowed = 5;  // per address within the window
inline constexpr int64_t kLoginWindowSeconds = 15 * 60;

struct Admin_Session {
  std::string user;
  std::string csrf;  // the token every changing form carries
  int64_t expires = 0;
};

// What a login came to.
enum class Login_End { Accepted, Refused, Too_Many, Store_Down };

// A user name the dashboard takes: 1 to 64 letters, digits, '.', '_' or '-'.
bool User_Name_Valid(const std::string& name);

class Admin_Store {
 public:
  // Opens the database and makes the tables when they are missing.
  static std::unique_ptr<Admin_Store> Open(const std::string& db, std::string& why);

  // Adds the user or gives an existing one this password.
  bool User_Set(const std::string& name, const std::string& password, std::string& why);

  // Checks the password unless the address failed too often lately; on success a new
  // session's key goes to session_key.
  Login_End Log_In(const std::string& name, const std::string& password, const std::string& address,
                   int64_t now, std::string& session_key);
  // The session of this key while it holds.
  std::optional<Admin_Session> Session(const std::string& session_key, int64_t now);
  void Log_Out(const std::string& session_key);

  Admin_Db& Db() { return *db_; }

 private:
  explicit Admin_Store(std::unique_ptr<Admin_Db> db) : db_(std::move(db)) {}
  std::unique_ptr<Admin_Db> db_;
};

// A fresh random key in hex (bytes of randomness).
std::string Random_Hex(size_t bytes);

}  // namespace fwserver
