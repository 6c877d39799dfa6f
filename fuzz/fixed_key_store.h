// A key store holding one fixed key, so that sealed inputs stay reproducible.
#pragma once

#include <algorithm>

#include "auth/key_store.h"

namespace quorvel::fuzz {

class FixedKeyStore final : public KeyStore {
 public:
  Result<VaultKey> vault_key() override {
    VaultKey key;
    std::fill_n(key.data(), VaultKey::size, 0x5a);
    return key;
  }
};

}  // namespace quorvel::fuzz
