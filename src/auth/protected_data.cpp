/*
 * Seals and opens protected-file bytes with libsodium's XChaCha20-Poly1305, fetching the key from
 * the KeyStore on every call. A sealed text is the 8-byte magic, a random 24-byte nonce, then
 * ciphertext and 16-byte tag; the whole header is authenticated, so a changed magic or nonce makes
 * opening fail.
 */
#include "auth/protected_data.h"

#include <sodium.h>

#include <string_view>

#include "util/secret_wipe.h"

namespace quorvel {
namespace {

constexpr std::string_view magic = "QVVAULT1";
constexpr std::size_t nonce_size = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t header_size = magic.size() + nonce_size;
constexpr std::size_t tag_size = crypto_aead_xchacha20poly1305_ietf_ABYTES;

const unsigned char* bytes_of(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}
unsigned char* bytes_of(std::string& text) {
  return reinterpret_cast<unsigned char*>(text.data());
}

Result<std::string> seal(const VaultKey& key, const std::string& plain) {
  // Example: 10 plain bytes give 8 + 24 + 10 + 16 = 58 sealed bytes.
  std::string out(header_size + plain.size() + tag_size, '\0');
  out.replace(0, magic.size(), magic);
  // A fresh random nonce for each seal, so sealing the same text twice gives different output.
  randombytes_buf(bytes_of(out) + magic.size(), nonce_size);
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(
          bytes_of(out) + header_size, &written, bytes_of(plain), plain.size(), bytes_of(out),
          header_size, nullptr, bytes_of(out) + magic.size(), key.data()) != 0) {
    return errors::storage_failed;
  }
  out.resize(header_size + written);
  return out;
}

Result<std::string> open(const VaultKey& key, const std::string& sealed) {
  // Anything shorter than header plus tag, or with another magic, is refused before decryption.
  if (sealed.size() < header_size + tag_size ||
      std::string_view(sealed).substr(0, magic.size()) != magic) {
    return errors::storage_failed;
  }
  std::string plain(sealed.size() - header_size - tag_size, '\0');
  unsigned long long written = 0;
  // Fails on a wrong key or any changed byte, since the tag then does not verify, and nothing of
  // plain is returned.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          bytes_of(plain), &written, nullptr, bytes_of(sealed) + header_size,
          sealed.size() - header_size, bytes_of(sealed), header_size,
          bytes_of(sealed) + magic.size(), key.data()) != 0) {
    return errors::storage_failed;
  }
  plain.resize(written);
  return plain;
}

}  // namespace

VaultKey::~VaultKey() {
  wipe_secret(bytes_.data(), bytes_.size());
}

Result<std::string> dpapi_protect(KeyStore& keys, const std::string& bytes, bool protect) {
  // sodium_init may run on every call; only a negative result counts as failure.
  if (sodium_init() < 0) return errors::storage_failed;
  auto key = keys.vault_key();
  if (!key) return std::move(key).error();
  return protect ? seal(key.value(), bytes) : open(key.value(), bytes);
}

}  // namespace quorvel
