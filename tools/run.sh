#!/usr/bin/env bash
# Installs what is missing, builds the standalone program and starts it.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$QV_ROOT/tools/setup-debian.sh"
qv_configure "$QV_ROOT/build" -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF
cmake --build "$QV_ROOT/build" --target QuorvelaAmp_Standalone -j "$QV_JOBS"
exec "$QV_ROOT/build/src/QuorvelaAmp_artefacts/Release/Standalone/Quorvela Amp" "$@"
