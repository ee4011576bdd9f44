// One firmware package over HTTP with resume, retries and the wait for the server.
#pragma once
#include <string>

#include "download/download_context.h"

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
// "Range:bytes=<len-1>-" when part of the file is on disk), streamed into path. Complete
// only when the body arrived whole; a local failure is logged with the system's reason.
// Sets the download stop flag at its end.
Fetch_Result Http_Get_File(Download_Context& down, const std::string& url, const std::string& path);

// The file with retries: after a server error waits for the server (Net_Check) and tries
// again; gives up when the server stays unreachable (message, Tray_Remove, agent end).
Fetch_Result File_Downloading(Download_Context& down, const std::string& url, const std::string& path);

// Percent, sizes and bar of the progress window from the counters.
void Progress_Update(Download_Context& down);

}  // namespace quelta
