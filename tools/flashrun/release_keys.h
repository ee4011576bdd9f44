// The maker's release public keys that flashrun run as root trusts: release.keys beside
// flashrun itself, and only when nobody but root can have put it there.
#pragma once
#include <vector>

#include "common/signature.h"

namespace flashrun {

// The readable keys of release.keys in the folder of /proc/self/exe, read only when that
// folder and the file belong to root, are no links and nobody else may write them. Empty
// when there is none to trust (the reason on standard error).
std::vector<quelta::Public_Key> Release_Keys_Read();

}  // namespace flashrun
