// Serves the built page from a folder on disk, by the asset table's request rules. Used until the
// embedded asset table is part of the build.
#pragma once

#include <filesystem>
#include <memory>

#include "shell/asset_scheme.h"

namespace quorvel::shell {

std::shared_ptr<const AssetSource> dist_folder_assets(std::filesystem::path folder);

}  // namespace quorvel::shell
