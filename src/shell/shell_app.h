// The desktop shell: the window "main" with its web view showing the embedded page, the command
// bridge, events to the page and the window operations. Built once at start-up, then it owns the
// first thread until the process ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "main/app_handle.h"
#include "shell/asset_scheme.h"
#include "shell/invoke_router.h"

namespace quorvel::shell {

// What the shell is set up with before the application is built.
struct Builder {
  CommandDispatch invoke_handler;   // the program's commands
  bool automation = false;          // let a WebDriver session drive the window (tests)
  PageSource page = embedded_page;  // the page the window loads, and the one origin it trusts
};

// The generated application context: made on its own thread at start-up.
struct AppContext {
  std::shared_ptr<const AssetStore> assets;  // the embedded page
  std::vector<std::uint8_t> icon_rgba;       // 16 x 16, rows top to bottom
};

enum class RunEvent { exit };

class ShellApp {
 public:
  virtual ~ShellApp() = default;
  // The handle commands receive: data folder, events to the page, window attention.
  virtual std::shared_ptr<AppHandle> handle() = 0;
  // Runs the window's event loop. After the last window has gone, `on_run_event` gets the exit
  // event once; then the process ends (exit code 0) without waiting for other threads.
  [[noreturn]] virtual void run(std::function<void(RunEvent)> on_run_event) = 0;
};

// Builds the application: display, web context and storage under `data_dir`, the window "main"
// loading the start page. A failure gives its description.
std::variant<std::unique_ptr<ShellApp>, std::string> build_app(Builder builder, AppContext context,
                                                               std::filesystem::path data_dir,
                                                               int* argc, char*** argv);

}  // namespace quorvel::shell
