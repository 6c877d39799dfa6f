// Wiping secrets (keys, tokens, passwords) from memory once they are no longer needed.
#pragma once

#include <sodium.h>

#include <cstddef>
#include <string>

namespace quorvel {

// Overwrites the bytes with zeros in a way the compiler cannot drop.
inline void wipe_secret(void* bytes, std::size_t size) {
  sodium_memzero(bytes, size);
}

inline void wipe_secret(std::string& text) {
  wipe_secret(text.data(), text.size());
}

// Wipes a text when it goes out of scope, on every path out.
class WipeOnExit {
 public:
  explicit WipeOnExit(std::string& text) : text_(text) {}
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;
  ~WipeOnExit() { wipe_secret(text_); }

 private:
  std::string& text_;
};

}  // namespace quorvel
