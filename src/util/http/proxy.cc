#include "util/http/proxy.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "common/env.h"

namespace velkan::util {
namespace {

// An IPv4 or IPv6 address as 16 bytes, IPv4 in its IPv4-mapped form.
using Ip = std::array<unsigned char, 16>;

std::optional<Ip> ParseIp(const std::string& text) {
  Ip ip{};
  in_addr v4;
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    ip[10] = ip[11] = 0xff;
    std::memcpy(&ip[12], &v4, 4);
    return ip;
  }
  if (inet_pton(AF_INET6, text.c_str(), ip.data()) == 1) return ip;
  return std::nullopt;
}

bool IsV4(const Ip& ip) {
  static constexpr unsigned char kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::equal(kPrefix, kPrefix + 12, ip.begin());
}

bool IsLoopback(const Ip& ip) {
  if (IsV4(ip)) return ip[12] == 127;
  static constexpr Ip kLoopback = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return ip == kLoopback;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// The upper-case variable wins over the lower-case one unless it is empty.
std::string Env(const char* upper, const char* lower) {
  std::string value = Getenv(upper);
  return value.empty() ? Getenv(lower) : value;
}

// One entry of NO_PROXY.
struct Exception {
  enum Kind { kAll, kRange, kAddress, kDomain } kind = kAll;
  Ip ip{};
  int prefix_bits = 0;
  std::string domain;       // with a leading dot
  bool match_bare = false;  // "example.com" also matches "example.com" itself
  std::string port;         // empty: any port

  bool Matches(const std::string& host, const std::string& port_of_host,
               const std::optional<Ip>& host_ip) const {
    switch (kind) {
      case kAll:
        return true;
      case kRange:
        return host_ip && InRange(*host_ip);
      case kAddress:
        return host_ip && *host_ip == ip && (port.empty() || port == port_of_host);
      case kDomain:
        return (host.ends_with(domain) || (match_bare && host == domain.substr(1))) &&
               (port.empty() || port == port_of_host);
    }
    return false;
  }

  bool InRange(const Ip& other) const {
    const int bits = IsV4(ip) ? prefix_bits + 96 : prefix_bits;
    for (int i = 0; i < bits; ++i) {
      const int mask = 0x80 >> (i % 8);
      if ((ip[i / 8] & mask) != (other[i / 8] & mask)) return false;
    }
    return true;
  }
};

std::optional<Exception> ParseRange(std::string_view entry) {
  const size_t slash = entry.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto ip = ParseIp(std::string(entry.substr(0, slash)));
  if (!ip) return std::nullopt;
  const std::string_view bits = entry.substr(slash + 1);
  int prefix = -1;
  const auto [end, ec] = std::from_chars(bits.data(), bits.data() + bits.size(), prefix);
  if (ec != std::errc() || end != bits.data() + bits.size() || prefix < 0 ||
      prefix > (IsV4(*ip) ? 32 : 128)) {
    return std::nullopt;
  }
  Exception e;
  e.kind = Exception::kRange;
  e.ip = *ip;
  e.prefix_bits = prefix;
  return e;
}

// Splits "host:port" or "[v6]:port"; false when there is no port.
bool SplitHostPort(std::string_view s, std::string* host, std::string* port) {
  const size_t colon = s.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view h = s.substr(0, colon);
  if (h.starts_with('[')) {
    if (!h.ends_with(']')) return false;
    h = h.substr(1, h.size() - 2);
  } else if (h.find(':') != std::string_view::npos) {
    return false;  // a bare IPv6 address
  }
  *host = h;
  *port = s.substr(colon + 1);
  return true;
}

std::optional<Exception> ParseException(std::string_view entry) {
  if (entry == "*") return Exception();
  if (auto range = ParseRange(entry)) return range;
  std::string host, port;
  if (SplitHostPort(entry, &host, &port)) {
    if (host.empty()) return std::nullopt;
  } else {
    host = entry;
  }
  if (const auto ip = ParseIp(host)) {
    Exception e;
    e.kind = Exception::kAddress;
    e.ip = *ip;
    e.port = port;
    return e;
  }
  if (host.starts_with("*.")) host.erase(0, 1);
  Exception e;
  e.kind = Exception::kDomain;
  e.port = port;
  e.match_bare = !host.starts_with('.');
  e.domain = e.match_bare ? "." + host : host;
  return e;
}

bool Bypasses(const Url& url) {
  const std::string host = Lower(Trim(url.Hostname()));
  std::string port = url.Port();
  if (port.empty()) port = url.scheme == "https" ? "443" : "80";
  if (host == "localhost") return true;
  const auto ip = ParseIp(host);
  if (ip && IsLoopback(*ip)) return true;
  const std::string list = Env("NO_PROXY", "no_proxy");
  for (size_t start = 0; start <= list.size();) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    const std::string entry = Lower(Trim(std::string_view(list).substr(start, comma - start)));
    start = comma + 1;
    if (entry.empty()) continue;
    const auto exception = ParseException(entry);
    if (exception && exception->Matches(host, port, ip)) return true;
  }
  return false;
}

// A proxy variable's value as libcurl takes it; empty when it names no
// usable proxy. A value without a scheme means an http proxy.
std::string ProxyAddress(const std::string& value) {
  if (value.empty()) return "";
  auto [proxy, err] = ParseUrl(value);
  if (err || (proxy.scheme != "http" && proxy.scheme != "https" && proxy.scheme != "socks5")) {
    auto with_scheme = ParseUrl("http://" + value);
    if (with_scheme.err) return "";
    proxy = std::move(with_scheme.value);
  }
  if (proxy.Hostname().empty()) return "";
  std::string port = proxy.Port();
  if (port.empty())
    port = proxy.scheme == "https" ? "443" : proxy.scheme == "socks5" ? "1080" : "80";
  Url address;
  // SOCKS5 as the Go and browser clients use it: the proxy resolves names.
  address.scheme = proxy.scheme == "socks5" ? "socks5h" : proxy.scheme;
  address.has_user = proxy.has_user;
  address.user = proxy.user;
  address.has_password = proxy.has_password;
  address.password = proxy.password;
  const std::string hostname = proxy.Hostname();
  address.host =
      (hostname.find(':') != std::string::npos ? "[" + hostname + "]" : hostname) + ":" + port;
  return address.String();
}

}  // namespace

std::string ProxyFor(const Url& url) {
  std::string value;
  if (url.scheme == "https") {
    value = Env("HTTPS_PROXY", "https_proxy");
  } else if (url.scheme == "http") {
    if (Getenv("REQUEST_METHOD").empty()) value = Env("HTTP_PROXY", "http_proxy");
  }
  const std::string address = ProxyAddress(value);
  if (address.empty() || Bypasses(url)) return "";
  return address;
}

}  // namespace velkan::util
