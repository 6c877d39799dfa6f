// The program's start-up, single instance and exit. `main` calls run_program with the program's
// own command functions; a test build of the program may pass others.
#pragma once

#include <functional>

#include "main/dispatcher.h"
#include "market/market_state.h"
#include "shell/asset_scheme.h"
#include "shell/shell_app.h"

namespace quorvel {

inline constexpr const char* already_running_text = "Quorvel账户版已在运行，请使用已打开的窗口。";
inline constexpr const char* already_running_caption = "Quorvel";
inline constexpr const char* build_failed_prefix = "Quorvel界面预览启动失败";

// Returns 0 when another instance runs; ends the process with 101 on a start-up failure; on a
// normal run it never returns (the window's event loop ends the process). `page` is where the
// window's page comes from: the embedded page, or the development server in a development build.
int run_program(int argc, char** argv, CommandHandlers handlers,
                shell::PageSource page = shell::embedded_page);

// What the program does on the window loop's run events: the exit event stops the market worker.
std::function<void(shell::RunEvent)> run_event_handler(MarketState market);

}  // namespace quorvel
