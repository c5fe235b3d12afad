/*
 * Splits a connection string into a Dsn in one pass over views of the text, copying out only the
 * parts it keeps. ParseDsn cuts at the last slash, takes user, password, network and address from
 * the left side and database and parameters from the right, and then reads the address by the
 * rules of its network. The helpers fill the same Dsn as they go, but on an error the caller gets
 * an empty one, never a half-filled one.
 */
#include "db/dsn.h"

#include <charconv>
#include <optional>

namespace velkan::db {
namespace {

constexpr uint16_t kDefaultPort = 3306;

Error Invalid(const std::string& what) { return Error("invalid DSN: " + what); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes %XX escapes and '+' as a space, as URL query values are written.
std::optional<std::string> Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] != '%') {
      out += s[i];
    } else {
      // Both digits must lie inside the text: "%4" fails here, while "%2B" gives 2 * 16 + 11 = 43,
      // a plus sign.
      if (i + 2 >= s.size()) return std::nullopt;
      int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    }
  }
  return out;
}

// ASCII letters, digits and underscores only, whatever the locale. The name is meant for SET
// NAMES, so quotes, spaces and the like must not get through; an empty value is refused too.
bool IsCharsetName(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

Error ParseParams(std::string_view params, Dsn& dsn) {
  int index = 0;
  while (!params.empty()) {
    // Errors name a parameter by its position, counted from 1, because they must not quote the
    // string.
    ++index;
    size_t amp = params.find('&');
    std::string_view pair = params.substr(0, amp);
    // A trailing '&' leaves nothing to read and is accepted; an empty pair before another '&'
    // fails for want of a '='. When a name is repeated, the last value wins.
    params = amp == std::string_view::npos ? std::string_view() : params.substr(amp + 1);
    std::string where = "parameter " + std::to_string(index);
    size_t eq = pair.find('=');
    if (eq == std::string_view::npos) return Invalid(where + " is not of the form name=value");
    std::string_view name = pair.substr(0, eq);
    std::optional<std::string> value = Unescape(pair.substr(eq + 1));
    if (!value) return Invalid(where + " has a malformed %-escape");
    if (name == "parseTime") {
      if (*value != "true" && *value != "false") return Invalid("parseTime must be true or false");
      dsn.parse_time = *value == "true";
    } else if (name == "charset") {
      if (!IsCharsetName(*value)) return Invalid("charset must be a character set name");
      dsn.charset = *value;
    } else {
      return Invalid(where + " is unknown (parseTime and charset are understood)");
    }
  }
  return Error();
}

// "host:port", "[v6]:port" or "host" into dsn.host and dsn.port.
Error ParseTcpAddress(std::string_view addr, Dsn& dsn) {
  std::string_view host = addr, port;
  // "[::1]:3307" gives host ::1 and port 3307. A v6 address needs the brackets: without them the
  // last colon is taken as the start of the port, so "::1" would be read as host ":" and port 1.
  if (!addr.empty() && addr.front() == '[') {
    size_t close = addr.find(']');
    if (close == std::string_view::npos) return Invalid("unterminated [ in the tcp address");
    host = addr.substr(1, close - 1);
    std::string_view rest = addr.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return Invalid("unexpected text after ] in the tcp address");
      port = rest.substr(1);
    }
  } else if (size_t colon = addr.rfind(':'); colon != std::string_view::npos) {
    host = addr.substr(0, colon);
    port = addr.substr(colon + 1);
  }
  dsn.host = host.empty() ? "127.0.0.1" : std::string(host);
  dsn.port = kDefaultPort;
  if (!port.empty()) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // Parsing into an unsigned refuses a sign, the end check refuses trailing text, and the range
    // check must come before the cast to 16 bits, which would turn 65537 into 1.
    if (ec != std::errc() || end != port.data() + port.size() || value > 65535) {
      return Invalid("the tcp port is not a number from 0 to 65535");
    }
    dsn.port = static_cast<uint16_t>(value);
  }
  return Error();
}

}  // namespace

Result<Dsn> ParseDsn(std::string_view text) {
  Dsn dsn;
  size_t slash = text.rfind('/');
  if (slash == std::string_view::npos) {
    if (!text.empty()) return {{}, Invalid("missing the slash before the database name")};
    slash = 0;
    text = "/";
  }
  std::string_view head = text.substr(0, slash);
  // For "app:p@ss@tcp(db:3307)/shop" the last '@' leaves "app:p@ss" as user information, and its
  // first ':' splits that into user app and password p@ss.
  size_t at = head.rfind('@');
  std::string_view endpoint = head;
  if (at != std::string_view::npos) {
    std::string_view userinfo = head.substr(0, at);
    size_t colon = userinfo.find(':');
    dsn.user = std::string(userinfo.substr(0, colon));
    if (colon != std::string_view::npos) dsn.password = std::string(userinfo.substr(colon + 1));
    endpoint = head.substr(at + 1);
  }
  std::string_view addr;
  bool has_addr = false;
  if (size_t paren = endpoint.find('('); paren != std::string_view::npos) {
    // A string without the slash before the database can end up here: "unix(/tmp/s)" is cut at its
    // last slash, leaving "unix(/tmp" with no closing parenthesis.
    if (endpoint.back() != ')') {
      if (endpoint.find(')', paren) != std::string_view::npos) {
        return {{}, Invalid("text after the address; did you forget to escape a value?")};
      }
      return {{}, Invalid("the network address lacks its closing parenthesis")};
    }
    // The 2 stands for the two parentheses: "tcp(db:3307)" has 12 characters with '(' at 3, so 12
    // - 3 - 2 = 7 are taken, "db:3307".
    addr = endpoint.substr(paren + 1, endpoint.size() - paren - 2);
    endpoint = endpoint.substr(0, paren);
    has_addr = true;
  }
  if (!endpoint.empty()) dsn.net = std::string(endpoint);

  std::string_view tail = text.substr(slash + 1);
  size_t question = tail.find('?');
  dsn.database = std::string(tail.substr(0, question));
  if (question != std::string_view::npos) {
    if (Error err = ParseParams(tail.substr(question + 1), dsn)) return {{}, err};
  }

  if (dsn.net == "tcp") {
    if (Error err = ParseTcpAddress(addr, dsn)) return {{}, err};
  } else if (dsn.net == "unix") {
    dsn.address = addr.empty() ? "/tmp/mysql.sock" : std::string(addr);
  } else {
    // Names are compared exactly, so "TCP" lands here as well, and so does a bare
    // "localhost:3306", which is read as a network name and fails for lack of an address. Whether
    // a dialer exists is not checked here.
    if (!has_addr || addr.empty())
      return {{}, Invalid("the network needs an address in parentheses")};
    dsn.address = std::string(addr);
  }
  return {std::move(dsn), Error()};
}

}  // namespace velkan::db
