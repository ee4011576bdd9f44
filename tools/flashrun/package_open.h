// The package as root opens it: <work>/update/<folder>/<file>, taken one step at a time
// from the work folder, so that nobody but the caller can have put anything on the way.
#pragma once
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#include "tools/flashrun/caller.h"
#include "tools/flashrun/fd.h"
#include "tools/flashrun/outcome.h"

namespace flashrun {

// Opens package for reading into fd, its status in st, from work_folder (work, opened) with
// the caller's rights. Refused (kRefused) when update/, the package folder or the package is
// a link, the package is no regular file, or update/, the package folder or the package
// belongs to someone other than root or the caller or is writable by group or others.
// kOutsideUpdate when the path is not <work>/update/<folder>/<file>; kNotFound when something
// on the way is gone or the caller may not reach it, which read the same.
Outcome Package_Open(int work_folder, const std::string& work, const std::string& package,
                     const Caller& caller, Fd& fd, struct stat& st);

}  // namespace flashrun
