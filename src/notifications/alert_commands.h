// The two alert commands of the page. Both answer null, or fail with one plain text (the text
// reply form); neither ever answers a CommandError.
//
// alert_signal: requests the window's attention, then (as asked) shows a notification and plays
// the chime; a failing channel adds a warning and never stops the others. The warnings are
// answered joined by one blank, in the order attention, notification, sound.
// preview_alert_sound: plays the chime alone.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "main/dispatcher.h"

namespace quorvel {

inline constexpr std::string_view kDefaultAlertTitle = "Quorvel对冲预警";
inline constexpr std::string_view kDefaultAlertBody = "有新的达标组合，请回到Quorvel核查。";
inline constexpr std::size_t kAlertTitleChars = 80;
inline constexpr std::size_t kAlertBodyChars = 240;
inline constexpr std::uint8_t kDefaultSoundVolume = 80;

inline constexpr std::string_view kAttentionUnavailable = "任务栏提醒不可用。";
inline constexpr std::string_view kNotificationUnavailable =
    "系统通知不可用，请检查 Windows 通知设置。";

// The first `max_chars` characters (Unicode scalar values) of UTF-8 text; never splits one.
std::string first_chars(std::string_view text, std::size_t max_chars);

void alert_signal(const CommandEnv& env, AlertSignalArgs args, ReplyChannel reply);
void preview_alert_sound(const CommandEnv& env, PreviewSoundArgs args, ReplyChannel reply);

}  // namespace quorvel
