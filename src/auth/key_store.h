// KeyStore: where the user's 32-byte vault key lives (the desktop's secret service, or a key file
// when a setting asks for one). The protected files are sealed with this key.
#pragma once

#include <array>
#include <cstddef>

#include "main/result.h"

namespace quorvel {

// A key that is wiped from memory when it goes away.
class VaultKey {
 public:
  static constexpr std::size_t size = 32;
  VaultKey() = default;
  VaultKey(const VaultKey&) = default;
  VaultKey& operator=(const VaultKey&) = default;
  ~VaultKey();

  unsigned char* data() { return bytes_.data(); }
  const unsigned char* data() const { return bytes_.data(); }

 private:
  std::array<unsigned char, size> bytes_{};
};

class KeyStore {
 public:
  virtual ~KeyStore() = default;
  // The user's key. A new one is created only when the store holds none at all; a store that
  // cannot be reached, or whose key is locked, answers `storage` and never asks the user anything.
  virtual Result<VaultKey> vault_key() = 0;
};

}  // namespace quorvel
