// "fwserver sign-release --key FILE <data folder>": the maker's release key signs, on any
// machine and never on the server, every firmware record of catalog.ini (into catalog.sig)
// and the published program release (into fwnewau/filedate.ini's [release] section). It
// signs only what the data folder's files bear out: a record's package, where the folder
// has it, and every file of the release must be what the record and the manifests say.
#pragma once
#include <iosfwd>
#include <string>

namespace fwserver {

// Returns the exit code: 0 when signed, 1 when a file could not be written, 2 when the key or
// anything to sign was refused (nothing is written then; err says why).
int Sign_Release(const std::string& key_file, const std::string& data_folder, std::ostream& out,
                 std::ostream& err);

}  // namespace fwserver
