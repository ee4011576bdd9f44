// Reading the parts of a server's reply that the fetch relies on. Every value comes from
// outside, so each reader takes any text and answers nullopt for what it cannot use.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace quelta {

// A whole decimal number of at most 18 digits (blanks around it allowed); nullopt for
// anything else.
std::optional<int64_t> Whole(const std::string& text);

// Content-Range "bytes <first>-<last>/<size or *>": the first byte when the range is
// consistent with a body of length bytes that runs to the end of the file.
std::optional<int64_t> Range_Start(const std::string& header, int64_t length);

// The validator a resume is asked with (If-Range): the ETag when it is a strong one, else
// the Last-Modified date; "" when the reply gave neither. At most 255 bytes, one line.
std::string Resume_Validator(const std::string& etag, const std::string& last_modified);

}  // namespace quelta
