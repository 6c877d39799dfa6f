// The command bridge between the page and the program: page calls in (checked for the page's
// origin and the bridge token, routed, answered on the main thread) and events out to the page.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "main/app_handle.h"
#include "shell/asset_scheme.h"
#include "shell/invoke_router.h"
#include "shell/main_loop_queue.h"
#include "shell/surface.h"

namespace quorvel::shell {

// What the bridge needs to answer the page. Lives as long as the web view.
struct PageBridge {
  CommandDispatch invoke_handler;
  PageSource page;
  std::string token;  // carried by the bridge of the page's top frame
  std::shared_ptr<MainLoopQueue> queue;
  std::shared_ptr<Surface> surface;
  WindowControls* window = nullptr;
};

// A content manager holding the bridge's message handler and its document-start script, which
// only the page's top frame on the page's origin gets. The caller owns the returned reference.
WebKitUserContentManager* make_bridge_content(PageBridge& bridge);

// Events from any thread, through the one FIFO onto the main loop, to the page.
std::shared_ptr<EventEmitter> page_events(std::shared_ptr<MainLoopQueue> queue,
                                          std::shared_ptr<Surface> surface);

}  // namespace quorvel::shell
