// The two keys' files: the online key, made with "fwserver keygen DIR" and used with
// --sign-key FILE to seal every metadata reply (catalogue, filever.dat, update.dat,
// filedate.ini); and the maker's release key, made with "fwserver keygen --release DIR" and
// used off the server by "fwserver sign-release".
#pragma once
#include <optional>
#include <ostream>
#include <string>

#include "common/signature.h"

namespace fwserver {

// Which of the two keys a pair is.
enum class Key_Kind { Online, Release };

// Writes DIR/secret.key (owner-only) and DIR/public.key, each one base64 line. An existing
// secret.key is never overwritten: it may be the only copy of a maker's key. Returns the
// exit code.
int Keygen(const std::string& dir, Key_Kind kind, std::ostream& out, std::ostream& err);

// The secret key of a key file; nullopt (and why) when the file is unreadable, not a key,
// or readable by others than its owner.
std::optional<quelta::Secret_Key> Sign_Key_Load(const std::string& path, std::string& why);

// Whether a decoded request path (lower case) is metadata that gets signed.
bool Is_Signed_Path(const std::string& lower_path);

}  // namespace fwserver
