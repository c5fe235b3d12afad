// libFuzzer target over web addresses and the handling of a redirect's
// Location: the input is a page address, a line feed and a Location value.
// The Location is resolved against the page address as a redirect is, and
// what would go on the wire must not be able to break the request: no
// control byte in the request target, none and no space in the host name. Error
// texts quote the Location in a form that holds no control byte either.

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "util/http/url.h"
#include "util/str/quote.h"

namespace {

using velkan::util::ParseUrl;
using velkan::util::Url;

bool IsControl(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  return c < 0x20 || c == 0x7f;
}

void CheckWireSafe(const Url& url) {
  for (char c : url.RequestUri()) FUZZ_CHECK(!IsControl(c));
  // An IPv6 zone may hold a space (%20), as in Go; nothing else may.
  const std::string host = url.Hostname();
  for (char c : host) FUZZ_CHECK(!IsControl(c));
  FUZZ_CHECK(host.substr(0, host.find('%')).find(' ') == std::string::npos);
  for (char c : url.Port()) FUZZ_CHECK(c >= '0' && c <= '9');
}

// A page address rendered and read again renders the same. Only addresses
// with a host are held to it, and IPv6 zones are left out: like Go's net/url,
// the reader takes a relative path "//x" that renders as a host, and raw
// non-ASCII bytes in a zone that it refuses %-escaped, as they render.
void CheckRoundTrip(const Url& url) {
  if (url.host.empty() || url.host.find('%') != std::string::npos) return;
  const std::string text = url.String();
  auto [again, err] = ParseUrl(text);
  FUZZ_CHECK(!err);
  FUZZ_CHECK(again.String() == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view page = input, location;
  if (size_t lf = input.find('\n'); lf != std::string_view::npos) {
    page = input.substr(0, lf);
    location = input.substr(lf + 1);
  }

  for (char c : velkan::util::Quote(location)) FUZZ_CHECK(!IsControl(c));

  auto [base, base_err] = ParseUrl(page);
  if (base_err || (base.scheme != "http" && base.scheme != "https")) return 0;
  CheckRoundTrip(base);
  auto [ref, ref_err] = ParseUrl(location);
  if (ref_err) return 0;
  // Both paths come out of EscapedPath, so their merge always reads back.
  auto [next, next_err] = base.ResolveReference(ref);
  FUZZ_CHECK(!next_err);
  CheckWireSafe(next);
  CheckRoundTrip(next);
  return 0;
}
