/*
 * Turns header text from a server reply into values the fetch can act on. Whole reads a bare
 * decimal count. Range_Start uses Whole to check a Content-Range against the received body length,
 * and Resume_Validator picks the If-Range value. Each reader trims first and answers nullopt or an
 * empty string for text it cannot use.
 */
#include "download/http_reply.h"

#include "common/settings.h"

namespace quelta {

std::optional<int64_t> Whole(const std::string& text) {
  std::string t = Trim(text);
  // Eighteen digits stay below the int64 maximum, so stoll can neither overflow nor throw; a sign
  // or an inner blank is refused.
  if (t.empty() || t.size() > 18 || t.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoll(t);
}

std::optional<int64_t> Range_Start(const std::string& header, int64_t length) {
  std::string h = Trim(header);
  if (Lower(h.substr(0, 6)) != "bytes ") return std::nullopt;
  h = Trim(h.substr(6));
  size_t dash = h.find('-'), slash = h.find('/');
  if (dash == std::string::npos || slash == std::string::npos || slash < dash) return std::nullopt;
  auto first = Whole(h.substr(0, dash));
  auto last = Whole(h.substr(dash + 1, slash - dash - 1));
  std::string size = Trim(h.substr(slash + 1));
  // Example: "bytes 100-199/200" with length 100 gives 199-100+1 = 100 and 199+1 = 200, so 100 is
  // returned.
  if (!first || !last || *last < *first || *last - *first + 1 != length) return std::nullopt;
  if (size != "*") {
    auto whole = Whole(size);
    if (!whole || *last + 1 != *whole) return std::nullopt;
  }
  return first;
}

std::string Resume_Validator(const std::string& etag, const std::string& last_modified) {
  auto usable = [](const std::string& v) {
    return !v.empty() && v.size() <= 255 && v.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
  };
  // A weak ETag (W/"...") may not be used with If-Range.
  const std::string e = Trim(etag);
  if (usable(e) && e.size() >= 2 && e.front() == '"' && e.back() == '"') return e;
  const std::string m = Trim(last_modified);
  if (usable(m)) return m;
  return {};
}

}  // namespace quelta
