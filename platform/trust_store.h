// The certificates an https reply is checked against: the system's trust store, plus the
// certificates of the file $QUELTA_CA_FILE names (a test or a private server's CA). Nothing
// turns the check off.
#pragma once

namespace quelta::platform {

// Makes the trust store the default of every https request of this process; runs once.
void Trust_Store_Load();

}  // namespace quelta::platform
