/*
 * Creates and loads the signing key files and lists the metadata paths the server signs. Keygen
 * refuses a folder already holding either key file and writes each key through Write_New, which
 * only creates new files with a fixed mode; Sign_Key_Load accepts a key only from a regular file
 * that no group or other user can access.
 */
#include "tools/fwserver/signing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/profile.h"

namespace fs = std::filesystem;

namespace fwserver {
namespace {

// Creates path with the mode and the text; fails when the file exists.
bool Write_New(const fs::path& path, const std::string& text, mode_t mode, std::string& why) {
  // O_EXCL refuses an existing file and O_NOFOLLOW a symlink at the path, so nothing already there
  // is replaced.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    why = path.string() + ": " + std::strerror(errno);
    return false;
  }
  // A short write counts as failure; fchmod and close still run, so the descriptor is always
  // released.
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = ::fchmod(fd, mode) == 0 && ok;  // the umask must not widen or narrow it
  ok = ::close(fd) == 0 && ok;
  if (!ok) why = path.string() + ": cannot write";
  return ok;
}

}  // namespace

int Keygen(const std::string& dir, Key_Kind kind, std::ostream& out, std::ostream& err) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    err << "fwserver: cannot create " << dir << ": " << ec.message() << "\n";
    return 1;
  }
  const fs::path secret = fs::path(dir) / "secret.key", pub = fs::path(dir) / "public.key";
  // symlink_status also sees a dangling link, so any entry at either name stops keygen.
  if (fs::exists(fs::symlink_status(secret)) || fs::exists(fs::symlink_status(pub))) {
    err << "fwserver: " << dir << " already holds a key; not overwritten\n";
    return 1;
  }
  const quelta::Key_Pair pair = quelta::Key_Pair_Make();
  std::string why;
  // Secret first: when it fails the public key is not written; when only the public write fails,
  // secret.key remains and a rerun refuses the folder.
  const bool ok =
      Write_New(secret, quelta::Base64_Text(pair.secret_key.data(), pair.secret_key.size()) + "\n", 0600,
                why) &&
      Write_New(pub, quelta::Base64_Text(pair.public_key.data(), pair.public_key.size()) + "\n", 0644, why);
  if (!ok) {
    err << "fwserver: " << why << "\n";
    return 1;
  }
  if (kind == Key_Kind::Release)
    out << "release public key " << pub.string() << " (for release.keys of every installation)\n"
        << "release secret key " << secret.string()
        << " (keep it off the server: it signs firmware records and program releases with sign-release)\n";
  else
    out << "online public key " << pub.string() << " (for trusted.keys of every installation)\n"
        << "online secret key " << secret.string()
        << " (keep it private: the server seals its replies with it)\n";
  return 0;
}

std::optional<quelta::Secret_Key> Sign_Key_Load(const std::string& path, std::string& why) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    why = "no key file " + path;
    return std::nullopt;
  }
  // Any group or other bit, even group read as in 0640, refuses the key.
  if (st.st_mode & (S_IRWXG | S_IRWXO)) {
    why = path + " is open to other users; chmod 600 it";
    return std::nullopt;
  }
  auto key = quelta::Secret_Key_Parse(quelta::platform::File_First_Line(path));
  if (!key) why = path + " holds no secret key";
  return key;
}

// Exact lower-case matches: Route lowers the decoded path before asking.
bool Is_Signed_Path(const std::string& lower_path) {
  return lower_path == "/corvell/get_model.asp" || lower_path == "/fwnewau/filever.dat" ||
         lower_path == "/fwnewau/update.dat" || lower_path == "/fwnewau/filedate.ini";
}

}  // namespace fwserver
