// libFuzzer target over the readers of Google credentials: the input is read
// as a credentials file and as the answer of a token exchange. A file that
// reads gives credentials whose quota project can go in a header field; a
// file that does not gives an error naming the file. An answer that reads
// carries a token.

#include <cstdint>
#include <string>
#include <string_view>

#include "cloudsql/credentials.h"
#include "fuzz/check.h"

using velkan::cloudsql::CredentialsFromJson;
using velkan::cloudsql::kSqlAdminScope;
using velkan::cloudsql::ReadTokenAnswer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  auto [credentials, err] = CredentialsFromJson(text, kSqlAdminScope, "key.json");
  if (err) {
    FUZZ_CHECK(credentials == nullptr);
    FUZZ_CHECK(err.message().starts_with("key.json: "));
  } else {
    FUZZ_CHECK(credentials != nullptr);
    FUZZ_CHECK(credentials->quota_project().find_first_of("\r\n") == std::string::npos);
  }

  auto [token, token_err] = ReadTokenAnswer(text, "token exchange");
  if (!token_err) FUZZ_CHECK(!token.value.empty());
  return 0;
}
