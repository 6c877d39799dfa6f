// What commands reach of the running application besides the page's arguments: the application's
// data folder, the page's event channel and the window. Each facility is a small interface that
// the desktop layer implements and tests replace with fakes; none of them exposes GTK or POSIX.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "notification_sound/sound_output.h"
#include "notifications/notifier.h"

namespace quorvel {

class KeyStore;  // auth/key_store.h

// Sends a named event with a JSON payload (compact text) to the page. Callable from any thread;
// events reach the page in the order of the calls.
class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  virtual void emit(const std::string& event, std::string json_payload) = 0;
};

// The window's request for the user's attention (the taskbar flash on other desktops). Does
// nothing while the window is active and not minimised, and that counts as success. Callable from
// any thread; answers false when the request could not be made.
class WindowAttention {
 public:
  virtual ~WindowAttention() = default;
  virtual bool request_attention() = 0;
};

struct AppHandle {
  // $XDG_DATA_HOME/com.quorvel.hedge.preview: protected files, diagnostics, web-view storage.
  std::filesystem::path data_dir;
  std::shared_ptr<EventEmitter> events;
  std::shared_ptr<WindowAttention> window;
  std::shared_ptr<Notifier> notifier;
  std::shared_ptr<SoundOutput> sound;
  std::shared_ptr<KeyStore> key_store;  // seals the protected files
};

}  // namespace quorvel
