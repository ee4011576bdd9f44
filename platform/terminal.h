// The program's terminal as the command-line mode uses it: whether a person watches standard
// output (the progress line is rewritten in place only then) or can answer on standard input,
// and keeping standard output for one document while the programs it starts write elsewhere.
#pragma once
#include <cstdio>

namespace quelta::platform {

bool Stdout_Is_Terminal();
// Whether a person can answer on standard input (a password asked there).
bool Stdin_Is_Terminal();

// From now on what this program and the programs it starts write to standard output goes
// to standard error; the stream returned writes to the standard output as it was (stdout
// when that cannot be done).
std::FILE* Stdout_Set_Aside();

}  // namespace quelta::platform
