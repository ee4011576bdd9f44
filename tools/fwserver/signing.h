// The maker's signing key: made with "fwserver keygen DIR", used with --sign-key FILE to
// sign every metadata reply (catalogue, filever.dat, update.dat, filedate.ini).
#pragma once
#include <optional>
#include <ostream>
#include <string>

#include "common/signature.h"

namespace fwserver {

// Writes DIR/secret.key (owner-only) and DIR/public.key, each one base64 line. An existing
// secret.key is never overwritten: it may be the only copy of a maker's key. Returns the
// exit code.
int Keygen(const std::string& dir, std::ostream& out, std::ostream& err);

// The secret key of a key file; nullopt (and why) when the file is unreadable, not a key,
// or readable by others than its owner.
std::optional<quelta::Secret_Key> Sign_Key_Load(const std::string& path, std::string& why);

// Whether a decoded request path (lower case) is metadata that gets signed.
bool Is_Signed_Path(const std::string& lower_path);

}  // namespace fwserver
