/*
 * Turns an instance name into two HTTPS calls and their JSON answers into plain strings.
 * ParseInstanceName checks the name's parts before they are put into a URL. Both AdminApi methods
 * then run the same path: Call adds the authorization and accepts only status 200, and a Read
 * function picks the fields out of the body. Errors travel back as values, prefixed with `what`,
 * which names the call and the instance.
 */
#include "cloudsql/admin_api.h"

#include <cctype>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <vector>

#include "cloudsql/http.h"
#include "common/env.h"

namespace velkan::cloudsql {
namespace {

using nlohmann::json;

constexpr char kGoogleEndpoint[] = "https://sqladmin.googleapis.com";

// Keeps '/', '?', '%' and other characters with a meaning in URLs out of the request path. The
// unsigned char matters: isalnum is undefined for negative values, which a plain char may hold.
bool ValidPart(const std::string& part) {
  if (part.empty()) return false;
  for (unsigned char c : part) {
    if (!isalnum(c) && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

// A missing member and one of another type both give "", so callers need only test for emptiness.
// `object` must be a JSON object.
std::string Text(const json& object, const char* name) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

// One authorized call; the answer's body, or an error naming `what`.
Result<std::string> Call(Credentials* credentials, HttpRequest request, const std::string& what) {
  // The token is asked for on every call and not kept here, so renewing it is left to the
  // credentials.
  auto [token, err] = credentials->Token();
  if (err) return {{}, Error(what + ": " + err.message())};
  request.headers.push_back("Authorization: Bearer " + token);
  if (!credentials->quota_project().empty()) {
    request.headers.push_back("x-goog-user-project: " + credentials->quota_project());
  }
  auto [response, perr] = Perform(request);
  if (perr) return {{}, Error(what + ": " + perr.message())};
  if (response.status != 200) return {{}, Error(what + ": " + DescribeFailure(response))};
  return {std::move(response.body), {}};
}

// The JSON object of an answer, or an error naming `what`.
Result<json> ReadObject(std::string_view text, const std::string& what) {
  // With exceptions off, malformed text gives a discarded value, which is not an object either, so
  // the one check below covers both cases.
  json body = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!body.is_object()) return {{}, Error(what + ": the answer is not a JSON object")};
  return {std::move(body), {}};
}

}  // namespace

// Splits at every colon and keeps empty parts, so "p::i" yields "p", "" and "i" and is refused by
// ValidPart.
Result<InstanceName> ParseInstanceName(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t colon; (colon = text.find(':', start)) != std::string::npos; start = colon + 1) {
    parts.push_back(text.substr(start, colon - start));
  }
  parts.push_back(text.substr(start));
  bool valid = parts.size() == 3 || parts.size() == 4;
  for (const std::string& part : parts) valid = valid && ValidPart(part);
  if (!valid) {
    return {
        {},
        Error("invalid instance connection name \"" + text + "\": want project:region:instance")};
  }
  // Instance and region are counted from the end because the project may take up two parts:
  // "example.com:shop:europe-west1:db" gives instance "db", region "europe-west1" and project
  // "example.com:shop".
  InstanceName name;
  name.instance = parts.back();
  name.region = parts[parts.size() - 2];
  name.project = parts.size() == 4 ? parts[0] + ":" + parts[1] : parts[0];
  return {std::move(name), {}};
}

std::string AdminApi::DefaultEndpoint() {
  std::string base = Getenv("CLOUDSQL_ADMIN_API_ENDPOINT");
  if (base.empty()) base = kGoogleEndpoint;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

Result<ConnectSettings> AdminApi::GetConnectSettings(const InstanceName& name) {
  std::string what = "connect settings of " + name.String();
  auto [body, err] = Call(credentials_,
                          HttpRequest::Get(endpoint_ + "/sql/v1beta4/projects/" + name.project +
                                           "/instances/" + name.instance + "/connectSettings"),
                          what);
  if (err) return {{}, err};
  return ReadConnectSettings(body, name, what);
}

Result<ConnectSettings> ReadConnectSettings(std::string_view text, const InstanceName& name,
                                            const std::string& what) {
  auto [body, err] = ReadObject(text, what);
  if (err) return {{}, err};
  std::string region = Text(body, "region");
  // The request URL carries only project and instance, so a wrong region in the name can be
  // noticed only here. An answer without a region fails too, as "".
  if (region != name.region) {
    return {{},
            Error(what + ": the instance is in region \"" + region + "\", not \"" + name.region +
                  "\"")};
  }
  ConnectSettings settings;
  settings.dns_name = Text(body, "dnsName");
  auto ca = body.find("serverCaCert");
  if (ca != body.end() && ca->is_object()) settings.server_ca_pem = Text(*ca, "cert");
  auto addresses = body.find("ipAddresses");
  if (addresses != body.end() && addresses->is_array()) {
    for (const json& address : *addresses) {
      // Addresses of other types are passed over. Should several be PRIMARY, the last one wins.
      if (address.is_object() && Text(address, "type") == "PRIMARY") {
        settings.primary_address = Text(address, "ipAddress");
      }
    }
  }
  // A connection cannot do without the CA and the address, so their absence is an error; dns_name
  // may stay empty.
  if (settings.server_ca_pem.empty()) return {{}, Error(what + ": no server CA certificate")};
  if (settings.primary_address.empty()) return {{}, Error(what + ": no public IP address")};
  return {std::move(settings), {}};
}

Result<std::string> AdminApi::GenerateEphemeralCert(const InstanceName& name,
                                                    const std::string& public_key_pem) {
  std::string what = "ephemeral certificate for " + name.String();
  // dump() escapes the line breaks of the PEM text, which a JSON string may not hold raw.
  auto [body, err] =
      Call(credentials_,
           HttpRequest::Post(endpoint_ + "/sql/v1beta4/projects/" + name.project + "/instances/" +
                                 name.instance + ":generateEphemeralCert",
                             "application/json", json{{"public_key", public_key_pem}}.dump()),
           what);
  if (err) return {{}, err};
  return ReadEphemeralCert(body, what);
}

// A missing object, a missing "cert" and an empty one all end in the same error, so a successful
// result is never empty.
Result<std::string> ReadEphemeralCert(std::string_view text, const std::string& what) {
  auto [body, err] = ReadObject(text, what);
  if (err) return {{}, err};
  auto cert = body.find("ephemeralCert");
  std::string pem = cert != body.end() && cert->is_object() ? Text(*cert, "cert") : "";
  if (pem.empty()) return {{}, Error(what + ": the answer holds no certificate")};
  return {std::move(pem), {}};
}

}  // namespace velkan::cloudsql
