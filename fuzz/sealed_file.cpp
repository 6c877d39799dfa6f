// The sealed layout of the protected files (magic, nonce, ciphertext with its tag). The input is
// opened as a sealed file, and what opens is decoded as a vault record. Then the input is sealed
// as a plain text, cut or changed at a position taken from the input, and opened again: a changed
// file must be refused, an unchanged one must give back exactly the plain text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "auth/protected_data.h"
#include "auth/vault.h"
#include "fixed_key_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  fuzz::FixedKeyStore keys;
  const std::string input(reinterpret_cast<const char*>(data), size);

  if (auto plain = dpapi_protect(keys, input, false)) (void)decode_vault(plain.value());

  auto sealed = dpapi_protect(keys, input, true);
  if (!sealed) std::abort();
  std::string changed = sealed.value();
  const std::size_t at = size == 0 ? 0 : data[0] * 131u % (changed.size() + 1);
  const bool cut = size > 1 && (data[1] & 1);
  if (cut) {
    changed.resize(at);
  } else if (at < changed.size()) {
    changed[at] = static_cast<char>(changed[at] ^ (size > 1 ? (data[1] | 1) : 1));
  }
  const bool untouched = changed == sealed.value();
  auto opened = dpapi_protect(keys, changed, false);
  if (untouched != opened.ok()) std::abort();
  if (opened && opened.value() != input) std::abort();
  return 0;
}
