// The web view glue of the app's origin: requests on the app's scheme are answered from the
// embedded page (the answers themselves come from asset_scheme.h).
#pragma once

#include <webkit2/webkit2.h>

#include "assets/asset_store.h"

namespace quorvel::shell {

// Registers the app's scheme on `context` as secure and CORS-enabled, served from `assets`, which
// must outlive the context.
void serve_app_scheme(WebKitWebContext* context, const AssetStore& assets);

}  // namespace quorvel::shell
