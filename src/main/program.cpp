#include "main/program.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "assets/embedded_assets.h"
#include "config/app_config.h"
#include "icons/brand_icon.h"
#include "network/proxy.h"
#include "platform/app_folders.h"
#include "platform/gnome_proxy_settings.h"
#include "platform/key_stores.h"
#include "platform/notify.h"
#include "platform/single_instance.h"
#include "platform/sound_out.h"
#include "shell/message_box.h"
#include "shell/shell_app.h"
#include "util/large_blocks.h"

namespace quorvel {
namespace {

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

[[noreturn]] void fail_start(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(nullptr);
  std::_Exit(101);
}

// The generated application context: the configuration is compiled in; the page's assets and the
// window icon are made here.
shell::AppContext create_context() {
  shell::AppContext context;
  auto store = AssetStore::open(embedded_asset_pack());
  if (!store) throw std::runtime_error("the embedded asset pack is malformed");
  context.assets = std::make_shared<const AssetStore>(std::move(*store));
  context.icon_rgba = icons::brand_mark_rgba(16);
  return context;
}

// Runs create_context on its own thread with an 8 MiB stack and waits for it.
shell::AppContext build_context() {
  struct Job {
    std::optional<shell::AppContext> context;
    std::string failure;
  } job;
  auto body = [](void* data) -> void* {
    auto& job = *static_cast<Job*>(data);
    try {
      job.context = create_context();
    } catch (const std::exception& error) {
      job.failure = error.what();
    } catch (...) {
      job.failure = "unknown fault";
    }
    return nullptr;
  };

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, context_stack_size);
  pthread_t thread;
  int created = pthread_create(&thread, &attributes, body, &job);
  pthread_attr_destroy(&attributes);
  if (created != 0)
    fail_start(std::string("unable to create thread with 8MiB stack: ") + std::strerror(created));
  pthread_join(thread, nullptr);
  if (!job.context)
    fail_start("the generated application context failed during its creation: " + job.failure);
  return std::move(*job.context);
}

bool has_flag(int argc, char** argv, std::string_view flag) {
  for (int i = 1; i < argc; ++i)
    if (argv[i] == flag) return true;
  return false;
}

}  // namespace

int run_program(int argc, char** argv, CommandHandlers handlers, shell::PageSource page) {
  // 0. Large blocks go back to the system when freed.
  map_large_blocks_apart();

  // 1. One instance per user: a second start gives way.
  auto instance = platform::SingleInstance::acquire();
  if (instance.outcome() != platform::SingleInstance::Outcome::first) {
    // No lock at all is not another instance: the user sees the same box, the log the cause.
    if (instance.outcome() == platform::SingleInstance::Outcome::unavailable)
      std::fprintf(stderr, "quorvel: no single-instance lock: %s\n", instance.reason().c_str());
    shell::show_info_box(already_running_caption, already_running_text, &argc, &argv);
    return 0;
  }

  // 2. The shell's builder, with default settings (the test flag aside).
  shell::Builder builder;
  builder.automation = has_flag(argc, argv, "--automation");
  builder.page = page;

  // 3. The managed states, empty: signed out, no market worker.
  auto dispatcher = std::make_shared<Dispatcher>();
  dispatcher->env.auth = AuthState{};
  dispatcher->env.market = MarketState{};

  // 4. The notification facility (and the sound output the alert commands play through).
  auto notifier = std::make_shared<DesktopNotifier>();
  auto sound = std::make_shared<PulseSoundOutput>();

  // 5. The command dispatcher as the invoke handler, with the runtime its tasks run on. The
  // runtime is never torn down: at exit the process does not wait for its threads.
  auto runtime = std::make_unique<Runtime>();
  dispatcher->env.runtime = runtime.get();
  dispatcher->handlers = std::move(handlers);
  builder.invoke_handler = [dispatcher](std::string_view name, nlohmann::json args,
                                        ReplyChannel reply) {
    return command_dispatch(*dispatcher, name, std::move(args), std::move(reply));
  };

  // 6. The application context, built on a thread with an 8 MiB stack.
  shell::AppContext context = build_context();

  // 7. The application with its window "main".
  auto data_dir = platform::app_data_dir(std::string(config::identifier));
  if (!data_dir) fail_start(std::string(build_failed_prefix) + ": no home folder for the app data");
  if (auto error = platform::create_private_dir(*data_dir))
    fail_start(std::string(build_failed_prefix) + ": " + *error);
  auto built = shell::build_app(std::move(builder), std::move(context), *data_dir, &argc, &argv);
  if (auto* failure = std::get_if<std::string>(&built))
    fail_start(std::string(build_failed_prefix) + ": " + *failure);
  auto& app = std::get<std::unique_ptr<shell::ShellApp>>(built);
  dispatcher->env.app = app->handle();
  dispatcher->env.app->notifier = std::move(notifier);
  dispatcher->env.app->sound = std::move(sound);
  dispatcher->env.app->key_store = make_key_store();
  // The desktop's proxy settings, read on the first service request after the environment's.
  set_desktop_proxy_reader(platform::read_gnome_proxy_settings);

  // 8. The window's event loop until the process ends. The exit event stops the market worker.
  app->run(run_event_handler(dispatcher->env.market));
  std::abort();  // run() ends the process itself
}

std::function<void(shell::RunEvent)> run_event_handler(MarketState market) {
  return [market = std::move(market)](shell::RunEvent event) {
    if (event == shell::RunEvent::exit) stop_worker(market);
  };
}

}  // namespace quorvel
