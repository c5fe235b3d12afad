/*
 * Turns address text into a Url and back, and resolves one address against another. ParseUrl cuts
 * off the fragment, then the scheme, the query and the authority, and what is left is the path; so
 * a '/' or '?' inside the fragment splits nothing. Each part is percent-decoded only after it is
 * cut out. Path and fragment also keep their written form when the default escaping would not
 * restore it. EscapedPath and EscapedFragment choose between the two forms, and rendering, request
 * targets and reference resolution build on them. ShouldEscape holds the rules behind both the
 * escaping and the host name checks.
 */
#include "util/http/url.h"

#include <cctype>

#include "util/str/quote.h"

namespace velkan::util {
namespace {

// The parts of an address that escape differently.
enum class Part { kPath, kHost, kZone, kUserPassword, kFragment };

bool IsAlnum(unsigned char c) {
  return ('a' <= c && c <= 'z') || ('A' <= c && c <= 'Z') || ('0' <= c && c <= '9');
}

bool IsHex(char c) {
  return ('0' <= c && c <= '9') || ('a' <= c && c <= 'f') || ('A' <= c && c <= 'F');
}

// Needs a `c` that IsHex accepts; the last line takes whatever is left for an upper-case digit.
unsigned char Unhex(char c) {
  if ('0' <= c && c <= '9') return c - '0';
  if ('a' <= c && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool In(unsigned char c, std::string_view set) {
  return c != 0 && set.find(static_cast<char>(c)) != std::string_view::npos;
}

// Whether byte `c` must be percent-encoded in `part`.
bool ShouldEscape(unsigned char c, Part part) {
  if (IsAlnum(c) || In(c, "-_.~")) return false;
  // Sub-delims and the characters of ":port" and "[ipv6]"; < > and " are let
  // through because a host cannot percent-encode ASCII.
  if ((part == Part::kHost || part == Part::kZone) && In(c, "!$&'()*+,;=:[]<>\"")) return false;
  if (In(c, "$&+,/:;=?@")) {  // reserved characters that some parts allow
    switch (part) {
      case Part::kPath:
        return c == '?';
      case Part::kUserPassword:
        return In(c, "@/?:");
      case Part::kFragment:
        return false;
      default:
        // Of these characters only '/', '?' and '@' get here for a host or zone; the others were
        // let through above.
        return true;
    }
  }
  // What is left, such as a space, '%' or a non-ASCII byte, is escaped in every part; only a
  // fragment keeps the four characters named here.
  return !(part == Part::kFragment && In(c, "!()*"));
}

std::string Escape(std::string_view s, Part part) {
  return PercentEncode(s, [part](unsigned char c) { return ShouldEscape(c, part); });
}

// Whether `s` is already a valid escaping of itself for `part`.
bool ValidEncoded(std::string_view s, Part part) {
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    // The listed characters pass even where the default escaping would write them as %XX, so a
    // path written "/a[1]" keeps its brackets. A '%' passes whatever follows it: EscapedPath and
    // EscapedFragment decode the text next and fall back when an escape is broken.
    if (!In(c, "!$&'()*+,;=:@[]%") && ShouldEscape(c, part)) return false;
  }
  return true;
}

Result<std::string> Unescape(std::string_view s, Part part) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '%') {
      // Both digits must be present: for "%4", i + 2 equals the size 2, and the error quotes the
      // two characters that are there.
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) {
        return {{}, Error("invalid URL escape " + Quote(s.substr(i, 3)))};
      }
      const std::string_view escape = s.substr(i, 3);
      const auto value = static_cast<unsigned char>(Unhex(s[i + 1]) << 4 | Unhex(s[i + 2]));
      // A host may percent-encode only non-ASCII bytes, except "%25" that
      // starts an IPv6 zone (RFC 6874); a zone only bytes a host may hold.
      if (part == Part::kHost && value < 0x80 && escape != "%25") {
        return {{}, Error("invalid URL escape " + Quote(escape))};
      }
      if (part == Part::kZone && escape != "%25" && value != ' ' &&
          ShouldEscape(value, Part::kHost)) {
        return {{}, Error("invalid URL escape " + Quote(escape))};
      }
      out.push_back(static_cast<char>(value));
      i += 2;
      continue;
    }
    // A host or zone may hold raw non-ASCII bytes but no raw ASCII character that would need
    // escaping, such as a space. The other parts take raw characters as they come.
    if ((part == Part::kHost || part == Part::kZone) && static_cast<unsigned char>(c) < 0x80 &&
        ShouldEscape(c, part)) {
      return {{}, Error("invalid character " + Quote(s.substr(i, 1)) + " in host name")};
    }
    out.push_back(c);
  }
  return {std::move(out), {}};
}

// Accepts nothing at all, a lone ":" and ":" with digits. The number's range is not checked, so
// ":99999" passes.
bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (const char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

Error InvalidPort(std::string_view colon_port) {
  return Error("invalid port " + Quote(colon_port) + " after host");
}

Result<std::string> ParseHost(std::string_view host) {
  // Inside brackets the colons belong to the IPv6 address, so a port is looked for only after the
  // last ']'.
  if (host.starts_with('[')) {
    const size_t close = host.rfind(']');
    if (close == std::string_view::npos) return {{}, Error("missing ']' in host")};
    const std::string_view colon_port = host.substr(close + 1);
    if (!ValidOptionalPort(colon_port)) return {{}, InvalidPort(colon_port)};
    const size_t zone = host.substr(0, close).find("%25");
    if (zone != std::string_view::npos) {
      // The three pieces decode under different rules: "[fe80::1%25eth0]:80" is cut into
      // "[fe80::1", "%25eth0" and "]:80", and joins up again as "[fe80::1%eth0]:80".
      auto before = Unescape(host.substr(0, zone), Part::kHost);
      if (before.err) return before;
      auto zone_id = Unescape(host.substr(zone, close - zone), Part::kZone);
      if (zone_id.err) return zone_id;
      auto after = Unescape(host.substr(close), Part::kHost);
      if (after.err) return after;
      return {before.value + zone_id.value + after.value, {}};
    }
  } else if (const size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    const std::string_view colon_port = host.substr(colon);
    if (!ValidOptionalPort(colon_port)) return {{}, InvalidPort(colon_port)};
  }
  return Unescape(host, Part::kHost);
}

bool ValidUserinfo(std::string_view s) {
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (!IsAlnum(c) && !In(c, "-._:~!$&'()*+,;=%@")) return false;
  }
  return true;
}

Error ParseAuthority(std::string_view authority, Url* url) {
  // The last '@' ends the user information, so "a@b@host" has the user "a@b" and the host "host";
  // ValidUserinfo admits '@' for this reason.
  const size_t at = authority.rfind('@');
  auto host = ParseHost(at == std::string_view::npos ? authority : authority.substr(at + 1));
  if (host.err) return host.err;
  url->host = std::move(host.value);
  if (at == std::string_view::npos) return {};
  const std::string_view userinfo = authority.substr(0, at);
  if (!ValidUserinfo(userinfo)) return Error("net/url: invalid userinfo");
  // The first colon ends the user name and later ones belong to the password. Splitting before
  // decoding keeps an escaped colon in its place: "a%3Ab:c" is the user "a:b" with the password
  // "c".
  const size_t colon = userinfo.find(':');
  auto user = Unescape(userinfo.substr(0, colon), Part::kUserPassword);
  if (user.err) return user.err;
  url->has_user = true;
  url->user = std::move(user.value);
  if (colon != std::string_view::npos) {
    auto password = Unescape(userinfo.substr(colon + 1), Part::kUserPassword);
    if (password.err) return password.err;
    url->has_password = true;
    url->password = std::move(password.value);
  }
  return {};
}

Error SetPath(std::string_view escaped, Url* url) {
  auto path = Unescape(escaped, Part::kPath);
  if (path.err) return path.err;
  url->path = std::move(path.value);
  // "/a%2Fb" decodes to "/a/b", which the default escaping writes as "/a/b"; the two differ, so
  // the written form is kept. Without it the escaped slash would come back as a separator.
  url->raw_path = Escape(url->path, Part::kPath) == escaped ? "" : std::string(escaped);
  return {};
}

Error SetFragment(std::string_view escaped, Url* url) {
  auto fragment = Unescape(escaped, Part::kFragment);
  if (fragment.err) return fragment.err;
  url->fragment = std::move(fragment.value);
  url->raw_fragment = Escape(url->fragment, Part::kFragment) == escaped ? "" : std::string(escaped);
  return {};
}

// Splits a leading "scheme:" off `text`; no scheme when the text does not
// start with one.
Result<std::string_view> SplitScheme(std::string_view text, std::string_view* rest) {
  *rest = text;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (('a' <= c && c <= 'z') || ('A' <= c && c <= 'Z')) continue;
    if (('0' <= c && c <= '9') || c == '+' || c == '-' || c == '.') {
      // A scheme starts with a letter, so "1a:b" has none, while "a1:b" has the scheme "a1".
      if (i == 0) return {};
      continue;
    }
    if (c == ':') {
      if (i == 0) return {{}, Error("missing protocol scheme")};
      *rest = text.substr(i + 1);
      return {text.substr(0, i), {}};
    }
    return {};
  }
  return {};
}

Error ParseWithoutFragment(std::string_view text, Url* url) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return Error("net/url: invalid control character in URL");
    }
  }
  // "*" stands alone as a path and is left out of the splitting below; EscapedPath in turn writes
  // it unescaped.
  if (text == "*") {
    url->path.push_back('*');
    return {};
  }
  std::string_view rest;
  auto scheme = SplitScheme(text, &rest);
  if (scheme.err) return scheme.err;
  for (const char c : scheme.value) url->scheme.push_back(static_cast<char>(std::tolower(c)));

  if (rest.ends_with('?') && rest.find('?') == rest.size() - 1) {
    url->force_query = true;
    rest.remove_suffix(1);
  } else if (const size_t q = rest.find('?'); q != std::string_view::npos) {
    url->raw_query = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }

  if (!rest.starts_with('/')) {
    if (!url->scheme.empty()) {
      url->opaque = rest;  // a rootless path, as in "mailto:someone"
      return {};
    }
    // In a relative reference a colon in the first segment would read as a
    // scheme (RFC 3986 section 4.2).
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
      return Error("first path segment in URL cannot contain colon");
    }
  }
  if ((!url->scheme.empty() || !rest.starts_with("///")) && rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    rest = {};
    if (const size_t slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    if (Error err = ParseAuthority(authority, url)) return err;
  }
  return SetPath(rest, url);
}

std::string UserinfoString(const Url& url, bool redact) {
  std::string out = Escape(url.user, Part::kUserPassword);
  if (url.has_password) {
    out += ':';
    out += redact ? "***" : Escape(url.password, Part::kUserPassword);
  }
  return out;
}

// Serves String and Redacted, which differ only in how UserinfoString writes the password.
std::string Render(const Url& url, bool redact) {
  std::string out;
  if (!url.scheme.empty()) {
    out += url.scheme;
    out += ':';
  }
  if (!url.opaque.empty()) {
    out += url.opaque;
  } else {
    const std::string path = url.EscapedPath();
    if (!url.scheme.empty() || !url.host.empty() || url.has_user) {
      if (!url.host.empty() || !path.empty() || url.has_user) out += "//";
      if (url.has_user) {
        out += UserinfoString(url, redact);
        out += '@';
      }
      // A decoded zone gets its escape back here: "[fe80::1%eth0]" is written "[fe80::1%25eth0]".
      out += Escape(url.host, Part::kHost);
    }
    if (!path.empty() && path[0] != '/' && !url.host.empty()) out += "/";
    if (out.empty() && path.substr(0, path.find('/')).find(':') != std::string::npos) {
      out += "./";  // keeps "a:b" from reading as a scheme
    }
    out += path;
  }
  if (url.force_query || !url.raw_query.empty()) {
    out += '?';
    out += url.raw_query;
  }
  if (!url.fragment.empty()) {
    out += '#';
    out += url.EscapedFragment();
  }
  return out;
}

// Merges `ref` into `base` and removes dot segments (RFC 3986 5.2.3, 5.2.4).
std::string ResolvePath(std::string_view base, std::string_view ref) {
  std::string full;
  if (ref.empty()) {
    full = base;
  } else if (ref[0] != '/') {
    // A relative `ref` replaces what follows the last '/' of `base`, or all of `base` when it has
    // none.
    const size_t slash = base.rfind('/');
    full = std::string(base.substr(0, slash == std::string_view::npos ? 0 : slash + 1));
    full += ref;
  } else {
    full = ref;
  }
  // An empty path stays empty and does not turn into "/".
  if (full.empty()) return "";

  std::string out = "/";
  // `first` says that `out` already ends in the slash the next element needs. For "/a/b/../d" the
  // empty element before the leading slash clears it, so `out` grows to "//a/b", falls back to
  // "//a" at ".." and ends as "//a/d"; the doubled slash is removed at the end.
  bool first = true;
  std::string_view remaining = full;
  std::string_view elem;
  bool more = true;
  while (more) {
    const size_t slash = remaining.find('/');
    more = slash != std::string_view::npos;
    elem = remaining.substr(0, slash);
    remaining = more ? remaining.substr(slash + 1) : std::string_view();
    if (elem == ".") {
      first = false;
    } else if (elem == "..") {
      const size_t last = out.rfind('/');
      // At the root ".." has nothing to remove, so "/../a" becomes "/a".
      if (last == 0) {
        out = "/";
        first = true;
      } else {
        out.resize(last);
      }
    } else {
      if (!first) out += '/';
      out += elem;
      first = false;
    }
  }
  // A final dot segment names a directory and leaves a trailing slash: "/a/." becomes "/a/".
  if (elem == "." || elem == "..") out += '/';
  if (out.size() > 1 && out[1] == '/') out.erase(0, 1);
  return out;
}

}  // namespace

std::string Url::Hostname() const {
  std::string_view h = host;
  // The digits check keeps a bare "[::1]" whole: its last colon is followed by "1]", which is no
  // port.
  if (const size_t colon = h.rfind(':');
      colon != std::string_view::npos && ValidOptionalPort(h.substr(colon))) {
    h = h.substr(0, colon);
  }
  if (h.starts_with('[') && h.ends_with(']')) h = h.substr(1, h.size() - 2);
  return std::string(h);
}

std::string Url::Port() const {
  const size_t colon = host.rfind(':');
  if (colon == std::string::npos || !ValidOptionalPort(std::string_view(host).substr(colon))) {
    return "";
  }
  return host.substr(colon + 1);
}

std::string Url::EscapedPath() const {
  // The fields are public and may be changed one by one, so the written form counts only while it
  // still decodes to `path`.
  if (!raw_path.empty() && ValidEncoded(raw_path, Part::kPath)) {
    auto decoded = Unescape(raw_path, Part::kPath);
    if (!decoded.err && decoded.value == path) return raw_path;
  }
  if (path == "*") return "*";
  return Escape(path, Part::kPath);
}

std::string Url::EscapedFragment() const {
  if (!raw_fragment.empty() && ValidEncoded(raw_fragment, Part::kFragment)) {
    auto decoded = Unescape(raw_fragment, Part::kFragment);
    if (!decoded.err && decoded.value == fragment) return raw_fragment;
  }
  return Escape(fragment, Part::kFragment);
}

std::string Url::RequestUri() const {
  std::string out = opaque;
  if (out.empty()) {
    out = EscapedPath();
    if (out.empty()) out.push_back('/');
  } else if (out.starts_with("//")) {
    out.insert(0, scheme + ':');
  }
  if (force_query || !raw_query.empty()) {
    out += '?';
    out += raw_query;
  }
  return out;
}

std::string Url::String() const { return Render(*this, false); }

std::string Url::Redacted() const { return Render(*this, true); }

Result<Url> Url::ResolveReference(const Url& ref) const {
  Url url = ref;
  if (ref.scheme.empty()) url.scheme = scheme;
  // A reference with a scheme, host or user of its own takes nothing more from the base; its path
  // only loses its dot segments.
  if (!ref.scheme.empty() || !ref.host.empty() || ref.has_user) {
    if (Error err = SetPath(ResolvePath(ref.EscapedPath(), ""), &url)) return {{}, err};
    return {std::move(url), {}};
  }
  if (!ref.opaque.empty()) {
    url.has_user = url.has_password = false;
    url.user.clear();
    url.password.clear();
    url.host.clear();
    url.path.clear();
    url.raw_path.clear();
    return {std::move(url), {}};
  }
  // "#top" or an empty reference stays on the same document and keeps the base's query. A lone "?"
  // does not, since force_query marks an empty query as given.
  if (ref.path.empty() && !ref.force_query && ref.raw_query.empty()) {
    url.raw_query = raw_query;
    if (ref.fragment.empty()) {
      url.fragment = fragment;
      url.raw_fragment = raw_fragment;
    }
  }
  url.host = host;
  url.has_user = has_user;
  url.user = user;
  url.has_password = has_password;
  url.password = password;
  // The paths are merged in escaped form, so a "%2F" is not taken for a separator.
  if (Error err = SetPath(ResolvePath(EscapedPath(), ref.EscapedPath()), &url)) return {{}, err};
  return {std::move(url), {}};
}

Result<Url> ParseUrl(std::string_view text) {
  Url url;
  const size_t hash = text.find('#');
  if (Error err = ParseWithoutFragment(text.substr(0, hash), &url)) return {{}, err};
  if (hash != std::string_view::npos) {
    if (Error err = SetFragment(text.substr(hash + 1), &url)) return {{}, err};
  }
  return {std::move(url), {}};
}

std::string RedactPassword(std::string_view text) {
  const size_t start = text.find("://");
  if (start == std::string_view::npos) return std::string(text);
  const size_t authority = start + 3;
  const std::string_view rest = text.substr(authority);
  const std::string_view host_part = rest.substr(0, rest.find_first_of("/?#"));
  const size_t at = host_part.rfind('@');
  // Searching only before the '@' keeps the colon of a port from counting as the start of a
  // password.
  const size_t colon = host_part.substr(0, at).find(':');
  if (at == std::string_view::npos || colon == std::string_view::npos) return std::string(text);
  std::string out(text.substr(0, authority + colon + 1));
  out += "***";
  out += text.substr(authority + at);
  return out;
}

}  // namespace velkan::util
