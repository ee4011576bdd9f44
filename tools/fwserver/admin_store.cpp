/*
 * Keeps the dashboard's users, sessions and failed logins in the database reached through
 * Admin_Db. Open must succeed first: it starts libsodium, which the hashing and randomness below
 * need, and makes the tables. User_Set stores an Argon2id hash string per name. Log_In throttles
 * by client address, checks the password and stores a new session under the SHA-256 of a random
 * key, with a random CSRF token. Session finds that row from the key the cookie carries, and
 * Log_Out deletes it.
 */
#include "tools/fwserver/admin_store.h"

#include <sodium.h>

#include <cstdio>

#include "tools/fwserver/sha256.h"

namespace fwserver {
namespace {

// Open runs this as one script each time; IF NOT EXISTS leaves existing tables and rows as they
// are, and the index serves Log_In's count per address and time.
const char* kTables =
    "CREATE TABLE IF NOT EXISTS admin_users ("
    "  name TEXT PRIMARY KEY,"
    "  hash TEXT NOT NULL,"  // crypto_pwhash_str, Argon2id
    "  created BIGINT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS admin_sessions ("
    "  key_hash TEXT PRIMARY KEY,"  // SHA-256 of the cookie's key: a copy of the table opens nothing
    "  name TEXT NOT NULL,"
    "  csrf TEXT NOT NULL,"
    "  expires BIGINT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS admin_login_failures ("
    "  address TEXT NOT NULL,"
    "  time BIGINT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS admin_login_failures_by_address ON admin_login_failures(address, time)";

// User_Set refuses longer passwords, and Log_In counts a longer one as a mismatch before any
// hashing.
constexpr size_t kMaxPassword = 4096;

// Checked against when the user is unknown, so a missing name takes as long as a wrong password.
const std::string& Decoy_Hash() {
  // Built once, on the first login for an unknown name, and reused for the rest of the process.
  static const std::string hash = [] {
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, "decoy", 5, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
      return std::string();
    return std::string(out);
  }();
  return hash;
}

// Run takes every parameter as text, so numbers pass through this.
std::string N(int64_t value) { return std::to_string(value); }

}  // namespace

bool User_Name_Valid(const std::string& name) {
  // Only ASCII letters, digits and the three marks pass; any byte of 0x80 or above is refused.
  if (name.empty() || name.size() > 64) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
          c == '_' || c == '-'))
      return false;
  return true;
}

// Each random byte becomes two lowercase hex digits, so Random_Hex(32) gives the 64 characters
// that Session requires.
std::string Random_Hex(size_t bytes) {
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::unique_ptr<Admin_Store> Admin_Store::Open(const std::string& db, std::string& why) {
  // sodium_init returns 1 when libsodium has already started, which passes; only a negative result
  // stops here.
  if (sodium_init() < 0) {
    why = "libsodium did not start";
    return nullptr;
  }
  auto handle = Admin_Db_Open(db, why);
  if (!handle || !handle->Script(kTables, why)) return nullptr;
  return std::unique_ptr<Admin_Store>(new Admin_Store(std::move(handle)));
}

bool Admin_Store::User_Set(const std::string& name, const std::string& password, std::string& why) {
  if (!User_Name_Valid(name)) {
    why = "a user name is 1 to 64 letters, digits, '.', '_' or '-'";
    return false;
  }
  if (password.size() < 10 || password.size() > kMaxPassword) {
    why = "a password is 10 to 4096 bytes";
    return false;
  }
  char hash[crypto_pwhash_STRBYTES];
  // The hash string carries its own algorithm, limits and salt, so crypto_pwhash_str_verify needs
  // nothing else.
  if (crypto_pwhash_str_alg(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0) {
    why = "out of memory for the password hash";
    return false;
  }
  // Sessions made with the old password end with it.
  return db_->Run("DELETE FROM admin_sessions WHERE name = $1", {name}, nullptr, why) &&
         db_->Run("DELETE FROM admin_users WHERE name = $1", {name}, nullptr, why) &&
         db_->Run("INSERT INTO admin_users(name, hash, created) VALUES ($1, $2, $3)",
                  {name, hash, N(static_cast<int64_t>(time(nullptr)))}, nullptr, why);
}

Login_End Admin_Store::Log_In(const std::string& name, const std::string& password,
                              const std::string& address, int64_t now, std::string& session_key) {
  std::string why;
  std::vector<Db_Row> rows;
  // With now = 10000, since = 9100: failures of every address older than that are deleted, then
  // this address's remaining ones are counted.
  const std::string since = N(now - kLoginWindowSeconds);
  if (!db_->Run("DELETE FROM admin_login_failures WHERE time < $1", {since}, nullptr, why) ||
      !db_->Run("SELECT COUNT(*) FROM admin_login_failures WHERE address = $1 AND time >= $2",
                {address, since}, &rows, why)) {
    std::fprintf(stderr, "fwserver: admin store: %s\n", why.substr(0, 400).c_str());
    return Login_End::Store_Down;
  }
  // With 5 failures in the window, the login stops here with no hashing and no new failure row; it
  // is allowed again once the oldest of those 5 is more than 900 seconds old.
  if (!rows.empty() && std::atoi(rows[0][0].c_str()) >= kLoginFailuresAllowed) return Login_End::Too_Many;
  rows.clear();
  if (!db_->Run("SELECT hash FROM admin_users WHERE name = $1", {name}, &rows, why))
    return Login_End::Store_Down;
  // An unknown name is verified against the decoy, so both paths cost one Argon2id check.
  const std::string hash = rows.empty() ? Decoy_Hash() : rows[0][0];
  // !rows.empty() comes last so that the decoy's own password never logs anyone in.
  const bool match = password.size() <= kMaxPassword &&
                     crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0 &&
                     !rows.empty();
  if (!match) {
    if (!db_->Run("INSERT INTO admin_login_failures(address, time) VALUES ($1, $2)", {address, N(now)},
                  nullptr, why))
      return Login_End::Store_Down;
    // A wrong password and an unknown name both end as Refused.
    return Login_End::Refused;
  }
  const std::string key = Random_Hex(32);
  // Expired sessions of all users are cleared at each successful login; the new one lasts 28800
  // seconds.
  if (!db_->Run("DELETE FROM admin_sessions WHERE expires <= $1", {N(now)}, nullptr, why) ||
      !db_->Run("INSERT INTO admin_sessions(key_hash, name, csrf, expires) VALUES ($1, $2, $3, $4)",
                {Sha256_Hex(key), name, Random_Hex(32), N(now + kSessionSeconds)}, nullptr, why))
    return Login_End::Store_Down;
  session_key = key;
  return Login_End::Accepted;
}

std::optional<Admin_Session> Admin_Store::Session(const std::string& session_key, int64_t now) {
  // A key of any other length cannot come from Random_Hex(32), so it is turned away without a
  // query.
  if (session_key.size() != 64) return std::nullopt;
  std::string why;
  std::vector<Db_Row> rows;
  // A session whose expires equals now is already over, matching the <= that Log_In deletes by.
  if (!db_->Run("SELECT name, csrf, expires FROM admin_sessions WHERE key_hash = $1 AND expires > $2",
                {Sha256_Hex(session_key), N(now)}, &rows, why) ||
      rows.empty())
    return std::nullopt;
  return Admin_Session{rows[0][0], rows[0][1], std::atoll(rows[0][2].c_str())};
}

void Admin_Store::Log_Out(const std::string& session_key) {
  std::string why;
  (void)db_->Run("DELETE FROM admin_sessions WHERE key_hash = $1", {Sha256_Hex(session_key)}, nullptr, why);
}

}  // namespace fwserver
