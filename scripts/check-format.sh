#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what clang-format (repo .clang-format) makes of it.
# Fix with: git ls-files '*.cpp' '*.h' | xargs clang-format -i
set -euo pipefail
cd "$(dirname "$0")/.."
# Outside a git checkout there is no list of tracked files: skipped (CTest code 77).
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || exit 77
git ls-files -z '*.cpp' '*.cc' '*.h' '*.hpp' | xargs -0 -r clang-format --dry-run -Werror
