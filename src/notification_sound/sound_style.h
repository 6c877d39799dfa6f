// The two alert sounds: "double" plays the chime once, "strong" twice with a short gap.
#pragma once

namespace quorvel {

enum class SoundStyle { double_chime, strong };

}  // namespace quorvel
