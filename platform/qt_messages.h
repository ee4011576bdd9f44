// Qt's own diagnostics: the few that Qt prints for conditions the program handles itself
// are kept off standard error, which stays for what a user should read.
#pragma once

namespace quelta::platform {

// Installs the filter; every other message goes where it went before.
void Qt_Messages_Filter();

}  // namespace quelta::platform
