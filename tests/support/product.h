// An installed product in a test's sandbox: the programs and data placed by quelta-setup,
// simulated drives, and stand-ins for the outside tools where a test needs a given answer.
#pragma once
#include <string>

#include "tests/support/sandbox.h"

namespace quelta::test {

// Runs quelta-setup into the sandbox's install folder; true when it succeeded.
bool Install_Product(const Sandbox& box, const std::string& opt = "2", const std::string& filever = "1.0.0");

// A privtest that always answers word (e.g. "ADMIN" or "users").
void Fake_Privtest(const Sandbox& box, const std::string& word);

// Writes the simulated drives file and points $QUELTA_OPTICAL at it.
std::string Simulated_Drives(const Sandbox& box, const std::string& ini);

// Points server.dat at the server's address.
void Point_At(const Sandbox& box, const std::string& base_url);

// A small executable script in the install folder.
std::string Install_Script(const Sandbox& box, const std::string& name, const std::string& body);

}  // namespace quelta::test
