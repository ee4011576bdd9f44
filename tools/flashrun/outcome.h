// What a run came to: STATUS and ERRORCODE of the result file.
#pragma once
#include <cstdio>
#include <string>

namespace flashrun {

// Error codes of our own lie above every exit code a package can give (0-255).
enum Error_Code : int {
  kNoPackage = 1001,      // empty parameter text
  kNotFound = 1002,       // no package file at the start of the parameter text
  kOutsideUpdate = 1003,  // package is not inside the work folder's update folder
  kNotExecutable = 1004,  // package lacks the execute permission
  kNotStarted = 1005,     // the system refused to start it (not a program, no memory ...)
  kRefused = 1006,        // as root: a link on the way, or a folder someone else may change
  kCopyDiffers = 1007,    // as root: the package's or its copy's size or SHA-256 is not the record's
  kNoCopy = 1008,         // as root: no private copy could be made
  kBadOption = 1009,      // a leading option is unknown, repeated or has a malformed value
  kNoReleaseKey = 1012,   // as root: no release key installed beside flashrun
  kRecordRefused = 1013,  // as root: no record signed by a release key that names this run
  kDriveMismatch = 1015,  // no CD/DVD drive at --drive, or (as root) none named or not the record's model
  kSignalBase = 1100,     // ended by a signal: 1100 + signal number
};

// ok with code 0 also stands for "nothing against it, go on" between the steps of a run.
struct Outcome {
  bool ok = false;
  int code = 0;
};

inline Outcome Go_On() { return {true, 0}; }

inline Outcome Fail(int code, const std::string& why) {
  std::fprintf(stderr, "flashrun: %s\n", why.c_str());
  return {false, code};
}

}  // namespace flashrun
