// Proxy choice for outgoing requests, from the conventional environment
// variables: HTTP_PROXY / http_proxy for http addresses, HTTPS_PROXY /
// https_proxy for https addresses (tunnelled), NO_PROXY / no_proxy for the
// hosts, domains and address ranges reached directly. localhost and loopback
// addresses are always reached directly, and the http proxy is ignored under
// CGI (REQUEST_METHOD set), where HTTP_PROXY may come from a request header.
#ifndef VELKAN_UTIL_HTTP_PROXY_H_
#define VELKAN_UTIL_HTTP_PROXY_H_

#include <string>

#include "util/http/url.h"

namespace velkan::util {

// The proxy address in libcurl's form ("http://host:port", with credentials
// when the variable has them), or empty for a direct connection. `url` has
// an ASCII host.
std::string ProxyFor(const Url& url);

}  // namespace velkan::util

#endif  // VELKAN_UTIL_HTTP_PROXY_H_
