// What flashrun run as root sets up for itself before anything else, and for the package it
// starts: the firmware write and flashrun's clean-up afterwards are never cut short by a
// signal meant for the terminal or the session, and nothing flashrun was handed reaches the
// package.
#pragma once

namespace flashrun {

// Closes every descriptor above standard error that flashrun inherited.
void Inherited_Descriptors_Close();

// Holds SIGINT, SIGQUIT, SIGHUP, SIGTERM and SIGPIPE back until flashrun ends, so it always
// removes its private copy and writes the result: it is never ended by one of them.
void Endings_Hold();

// In the package's process, between fork and exec: a session of its own, so a Ctrl-C in the
// terminal that started flashrun does not reach a firmware write, and no signal held back.
// Only calls that are safe in a forked child.
void Package_Process_Prepare();

}  // namespace flashrun
