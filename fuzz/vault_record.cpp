// The record inside an opened protected file (identity vault or saved login). The input is read
// twice: as a record's text, which must encode again (unless it holds text that is not UTF-8) and
// decode to the same vault; and as the fields of a vault, which must survive encoding and decoding.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "auth/vault.h"

namespace {

using namespace quorvel;

// Encodes the vault and decodes it again: the same vault, or nothing when it cannot be written.
void round_trip(const Vault& vault) {
  auto text = encode_vault(vault);
  if (!text) return;
  auto again = decode_vault(text.value());
  if (!again || !(again.value() == vault)) std::abort();
}

Vault vault_from(FuzzedDataProvider& bytes) {
  Vault vault;
  if (bytes.ConsumeBool()) vault.active = bytes.ConsumeRandomLengthString(64);
  for (int n = bytes.ConsumeIntegralInRange(0, 3); n > 0; --n) {
    vault.pending.push_back(bytes.ConsumeRandomLengthString(64));
  }
  vault.origin = bytes.ConsumeRandomLengthString(64);
  if (bytes.ConsumeBool()) {
    auto username = bytes.ConsumeRandomLengthString(32);
    vault.login = SavedLogin{username, bytes.ConsumeRandomLengthString(32)};
  }
  return vault;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto vault = decode_vault(std::string_view(reinterpret_cast<const char*>(data), size));
  if (vault) round_trip(vault.value());

  FuzzedDataProvider bytes(data, size);
  round_trip(vault_from(bytes));
  return 0;
}
