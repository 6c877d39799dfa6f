// The record inside an opened protected file (identity vault or saved login). A record that
// decodes must encode again, unless it holds text that is not UTF-8, and decode to the same vault.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "auth/vault.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  auto vault = decode_vault(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!vault) return 0;
  auto text = encode_vault(vault.value());
  if (!text) return 0;
  auto again = decode_vault(text.value());
  if (!again || !(again.value() == vault.value())) std::abort();
  return 0;
}
