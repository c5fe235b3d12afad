// libFuzzer target over the readers of the Cloud SQL Admin API's answers:
// the input is read as the answer of connectSettings and as that of
// generateEphemeralCert. Settings that read name the address and the CA the
// connector dials with; a certificate that reads is not empty.

#include <cstdint>
#include <string_view>

#include "cloudsql/admin_api.h"
#include "fuzz/check.h"

using velkan::cloudsql::InstanceName;
using velkan::cloudsql::ReadConnectSettings;
using velkan::cloudsql::ReadEphemeralCert;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  const InstanceName name{"project", "region", "instance"};
  auto [settings, err] = ReadConnectSettings(text, name, "connect settings");
  if (!err) {
    FUZZ_CHECK(!settings.primary_address.empty());
    FUZZ_CHECK(!settings.server_ca_pem.empty());
  }

  auto [cert, cert_err] = ReadEphemeralCert(text, "ephemeral certificate");
  if (!cert_err) FUZZ_CHECK(!cert.empty());
  return 0;
}
