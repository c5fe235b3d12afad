// Url is a parsed web address, read and rendered by the rules of Go's net/url
// (RFC 3986 with that package's leniencies). Its error causes are the ones
// error texts show after `parse "URL": `, for instance
// "net/url: invalid control character in URL" or "missing protocol scheme".
#ifndef VELKAN_UTIL_HTTP_URL_H_
#define VELKAN_UTIL_HTTP_URL_H_

#include <string>
#include <string_view>

#include "common/error.h"

namespace velkan::util {

struct Url {
  std::string scheme;  // lower case; empty for a relative reference
  std::string opaque;  // the rest of "scheme:rest" when rest does not start with '/'
  bool has_user = false;
  std::string user;  // decoded
  bool has_password = false;
  std::string password;      // decoded
  std::string host;          // decoded, with ":port" when given; IPv6 in brackets
  std::string path;          // decoded
  std::string raw_path;      // the path as written, kept when it differs from the default escaping
  bool force_query = false;  // a '?' with nothing after it
  std::string raw_query;     // as written, without '?'
  std::string fragment;      // decoded, without '#'
  std::string raw_fragment;  // as written, kept when it differs from the default escaping

  // The host without port and without IPv6 brackets.
  std::string Hostname() const;
  // The port digits, or empty when the address names none.
  std::string Port() const;
  // The path as it goes on the wire.
  std::string EscapedPath() const;
  std::string EscapedFragment() const;
  // Path and query as an HTTP request line carries them; "/" for no path.
  std::string RequestUri() const;

  // The address rendered back, user name and password included.
  std::string String() const;
  // String() with a password shown as "***": the form every message uses.
  std::string Redacted() const;

  // Resolves `ref` against this address (RFC 3986 section 5.2). The merged
  // path is read back as an escaped path; an error when it does not read,
  // rather than an address that keeps the unresolved path.
  Result<Url> ResolveReference(const Url& ref) const;
};

// Parses `text`, an absolute address or a relative reference. On failure
// err holds the cause alone, without the "parse" prefix.
Result<Url> ParseUrl(std::string_view text);

// `s` with every byte for which `escape(c)` holds written as "%XX", in
// upper-case hex digits, and the others as they are.
template <typename Escape>
std::string PercentEncode(std::string_view s, Escape escape) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (escape(c)) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

// `text` as it stands, but with the password of a "scheme://user:password@"
// authority shown as "***": for messages about addresses that did not parse.
std::string RedactPassword(std::string_view text);

}  // namespace velkan::util

#endif  // VELKAN_UTIL_HTTP_URL_H_
