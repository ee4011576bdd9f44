// "fwserver admin-user add NAME [--db DB] <data folder>": adds a dashboard user, or gives an
// existing one a new password, read from standard input (its first line).
#pragma once
#include <istream>
#include <ostream>

namespace fwserver {

// The arguments after "admin-user". Returns the exit code: 0 done, 1 the store failed, 2 a
// bad command line, name or password.
int Admin_User_Command(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace fwserver
