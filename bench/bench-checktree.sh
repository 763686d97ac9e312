#!/usr/bin/env bash
# Check tree costs on a 1,000 x 1,000 tree against smaller trees and depths.
set -euo pipefail
BUILD=${1:?build folder}
"$BUILD/bench_checktree" 1000 1000
# The same model behind the desktop's tree view: opening and ticking a folder
# of 100,000 files, against the engine alone.
if [ -x "$BUILD/bench_checktree_view" ]; then
  echo
  QT_QPA_PLATFORM=offscreen "$BUILD/bench_checktree_view" 100000
fi
