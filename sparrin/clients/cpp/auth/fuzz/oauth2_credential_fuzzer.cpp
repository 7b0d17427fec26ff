// A token endpoint's answer applied to a credential: it is taken or refused with a status, never a
// crash, and what the credential then writes loads back as the same credential. The flat JSON
// lookup reads the same text member by member.
#include <cstdlib>
#include <string>

#include "sparrin/clients/cpp/auth/basic_oauth2_authorization.h"
#include "sparrin/clients/cpp/auth/simple_json_data.h"

namespace {

using sparrin::client::OAuth2Credential;

bool SameCredential(const OAuth2Credential& a, const OAuth2Credential& b) {
  // The flag goes with the address: without one there is nothing it verifies.
  return a.access_token() == b.access_token() && a.refresh_token() == b.refresh_token() &&
         a.expiration_timestamp_secs() == b.expiration_timestamp_secs() && a.email() == b.email() &&
         (a.email().empty() || a.email_verified() == b.email_verified());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  sparrin::client::SimpleJsonData json;
  if (json.Init(text).ok()) {
    for (const char* key : {"access_token", "refresh_token", "expires_at", "exp", "expires_in",
                            "email", "email_verified", "id_token", ""}) {
      std::string value;
      int32_t number = 0;
      json.GetString(key, &value);
      json.GetInt(key, &number);
    }
  }

  OAuth2Credential credential;
  credential.UpdateFromString(text);
  OAuth2Credential copy;
  if (!copy.Load(credential.MakeDataReader().get()).ok()) abort();
  if (!SameCredential(credential, copy)) abort();
  return 0;
}
