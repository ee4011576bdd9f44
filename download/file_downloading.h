// One firmware package over HTTP with resume, retries and the wait for the server.
#pragma once
#include <string>

namespace quelta {

// Error texts of an attempt.
inline constexpr const char* kErrNotAuthorized = "Not authorized";
inline constexpr const char* kErrNotFound = "File Not Found";
inline constexpr const char* kErrNoResponse = "Check Internet connection";
inline constexpr const char* kErrOther = "Miscellaneous unexpected errors";
inline constexpr const char* kErrNoLength = "The server's reply has no valid Content-Length header";
inline constexpr const char* kErrBadRange = "The server's partial reply has no usable Content-Range header";
inline constexpr const char* kErrCutOff = "The connection ended before the whole file arrived";

// One attempt: a GET that learns the length, then a GET of what is missing (with
// "Range:bytes=<len-1>-" when part of the file is on disk), streamed into path. Sets the
// success flag only when the body arrived whole, else an error text (none when the stop
// flag ended it or the reply was empty); sets the download stop flag at its end.
void Http_Get_File(const std::string& url, const std::string& path);

// The file with retries: after a failed attempt waits for the server (Net_Check) and tries
// again; gives up when the server stays unreachable (message, Tray_Remove, agent end).
// Read the success flag afterwards.
void File_Downloading(const std::string& url, const std::string& path);

// Percent, sizes, hidden area and bar of the progress window from the counters.
void Progress_Update();

}  // namespace quelta
