#!/usr/bin/env bash
# Check tree costs on a 1,000 x 1,000 tree against smaller trees and depths.
set -euo pipefail
BUILD=${1:?build folder}
"$BUILD/bench_checktree" 1000 1000
