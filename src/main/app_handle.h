// What commands reach of the running application besides the page's arguments: the application's
// data folder, the page's event channel, the window and the key of the protected files. Each
// facility is a small interface that the desktop layer implements and tests replace with fakes;
// none of them exposes GTK or POSIX.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace quorvel {

class KeyStore;  // auth/key_store.h: the key that seals the protected files

// Sends a named event with a JSON payload (compact text) to the page. Callable from any thread;
// events reach the page in the order of the calls.
class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  virtual void emit(const std::string& event, std::string json_payload) = 0;
};

// The window's request for the user's attention (the taskbar flash on other desktops).
class WindowAttention {
 public:
  virtual ~WindowAttention() = default;
  virtual void request_attention() = 0;
};

struct AppHandle {
  // $XDG_DATA_HOME/com.quorvel.hedge.preview: protected files, diagnostics, web-view storage.
  std::filesystem::path data_dir;
  std::shared_ptr<EventEmitter> events;
  std::shared_ptr<WindowAttention> window;
  std::shared_ptr<KeyStore> key_store;
};

}  // namespace quorvel
