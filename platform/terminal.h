// The program's standard output as the command-line mode uses it: whether a person watches
// it (the progress line is rewritten in place only then), and keeping it for one document
// while the programs it starts write elsewhere.
#pragma once
#include <cstdio>

namespace quelta::platform {

bool Stdout_Is_Terminal();

// From now on what this program and the programs it starts write to standard output goes
// to standard error; the stream returned writes to the standard output as it was (stdout
// when that cannot be done).
std::FILE* Stdout_Set_Aside();

}  // namespace quelta::platform
