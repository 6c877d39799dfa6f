// The data-protection wrapper of the protected files: seals bytes with the user's vault key
// (XChaCha20-Poly1305) and opens them again. Layout: magic, nonce, ciphertext with its tag; the
// magic and the nonce are bound to the ciphertext as associated data.
#pragma once

#include <string>

#include "auth/key_store.h"
#include "main/result.h"

namespace quorvel {

// protect true: seals `bytes`; false: opens a sealed text. Any failure (no key, a file sealed
// with another key, a damaged file) is `storage`.
Result<std::string> dpapi_protect(KeyStore& keys, const std::string& bytes, bool protect);

}  // namespace quorvel
