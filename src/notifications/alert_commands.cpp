/*
 * Implements both alert commands on top of play_alert_sound. alert_signal creates a shared
 * AlertRun that requests attention, optionally shows a notification on the blocking pool,
 * optionally plays the sound, and then replies once. Each continuation captures shared_from_this,
 * so the run outlives the call that started it. Warnings collect in step order; finish joins them
 * into a text reply, or answers null when there are none. preview_alert_sound passes the sound
 * result straight to its reply.
 */
#include "notifications/alert_commands.h"

#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "notification_sound/alert_sound.h"
#include "notifications/notifier.h"

namespace quorvel {
namespace {

// An absent volume plays at kDefaultSoundVolume, 80.
std::uint8_t volume_or_default(std::optional<std::uint8_t> volume) {
  return volume.value_or(kDefaultSoundVolume);
}

SoundStyle style_or_default(std::optional<SoundStyle> style) {
  return style.value_or(SoundStyle::double_chime);
}

// One alert_signal call, step by step: attention on the task thread, the notification on the
// blocking pool, then the sound, then the answer. Each step hands over to the next; the warnings
// are touched by one step at a time.
class AlertRun : public std::enable_shared_from_this<AlertRun> {
 public:
  // Keeps its own share of the app handle. The runtime is held by reference and must outlive every
  // job this run spawns.
  AlertRun(const CommandEnv& env, AlertSignalArgs args, ReplyChannel reply)
      : app_(env.app), runtime_(*env.runtime), args_(std::move(args)), reply_(std::move(reply)) {}

  // The system flag picks the route. With a notification, play_sound runs later from the pool job;
  // without one, it runs at once on this thread.
  void start() {
    request_attention();
    if (args_.system.value_or(false)) {
      show_notification();
    } else {
      play_sound();
    }
  }

 private:
  void request_attention() {
    WindowAttention* window = app_ ? app_->window.get() : nullptr;
    // A missing app, a missing window or a refused request all give the same warning.
    if (!window || !window->request_attention()) warn(kAttentionUnavailable);
  }

  // Blocks on the desktop's notification service, so it runs on the blocking pool and continues
  // with the sound from there.
  void show_notification() {
    // Titles longer than 80 characters and bodies longer than 240 are cut at a character boundary
    // by first_chars.
    std::string title =
        first_chars(args_.title ? *args_.title : kDefaultAlertTitle, kAlertTitleChars);
    std::string body = first_chars(args_.body ? *args_.body : kDefaultAlertBody, kAlertBodyChars);
    runtime_.spawn_blocking(
        [self = shared_from_this(), title = std::move(title), body = std::move(body)] {
          // Holds its own reference to the notifier for the length of show.
          std::shared_ptr<Notifier> notifier = self->app_ ? self->app_->notifier : nullptr;
          bool shown = false;
          try {
            shown = notifier && notifier->show(title, body);
          } catch (const std::exception&) {
            shown = false;
          }
          if (!shown) self->warn(kNotificationUnavailable);
          self->play_sound();
        });
  }

  void play_sound() {
    // An absent or false sound flag skips the chime and answers with the warnings gathered so far.
    if (!args_.sound.value_or(false)) return finish();
    std::shared_ptr<SoundOutput> output = app_ ? app_->sound : nullptr;
    play_alert_sound(runtime_, std::move(output), volume_or_default(args_.sound_volume),
                     style_or_default(args_.sound_style),
                     [self = shared_from_this()](std::optional<std::string> failure) {
                       if (failure) self->warn(*failure);
                       self->finish();
                     });
  }

  void finish() {
    // No warnings answer null. With warnings A and B the text reply is "A B".
    if (warnings_.empty()) return reply_(CommandReply::null());
    std::string text;
    for (const std::string& warning : warnings_) {
      if (!text.empty()) text += ' ';
      text += warning;
    }
    reply_(CommandReply::text(text));
  }

  void warn(std::string_view text) { warnings_.emplace_back(text); }

  std::shared_ptr<AppHandle> app_;
  Runtime& runtime_;
  AlertSignalArgs args_;
  ReplyChannel reply_;
  std::vector<std::string> warnings_;
};

}  // namespace

std::string first_chars(std::string_view text, std::size_t max_chars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A byte starts a character unless it is a continuation byte (10xxxxxx).
    const bool starts_char = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    // Cuts before the start byte of character max_chars + 1. For "héllo" with max 2, characters
    // start at bytes 0, 1 and 3, so the cut lands at byte 3 and gives "hé". A max of 0 gives the
    // empty string.
    if (starts_char && chars++ == max_chars) return std::string(text.substr(0, i));
  }
  return std::string(text);
}

void alert_signal(const CommandEnv& env, AlertSignalArgs args, ReplyChannel reply) {
  // make_shared is required because the steps call shared_from_this; the captured pointers keep
  // the run alive until the reply.
  std::make_shared<AlertRun>(env, std::move(args), std::move(reply))->start();
}

void preview_alert_sound(const CommandEnv& env, PreviewSoundArgs args, ReplyChannel reply) {
  std::shared_ptr<SoundOutput> output = env.app ? env.app->sound : nullptr;
  play_alert_sound(*env.runtime, std::move(output), volume_or_default(args.sound_volume),
                   style_or_default(args.sound_style),
                   [reply = std::move(reply)](std::optional<std::string> failure) {
                     // A failure text goes back as the text reply; success goes back as null.
                     reply(failure ? CommandReply::text(*failure) : CommandReply::null());
                   });
}

}  // namespace quorvel
