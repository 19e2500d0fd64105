#!/bin/sh
# Builds lumbra-engine, the program the engine supervisor starts, and puts it
# where the supervisor looks for it: <folder>/engine/lumbra-engine beside the
# main program (build/<type>/src/engine/lumbra-engine by default).
#
# Until the real engine exists, the program built is the stand-in engine
# (engine/standin), which follows the engine's protocol and answers from
# canned data; KOV_ENGINE may point the supervisor at any other build.
#
# Usage: scripts/build-engine.sh [build folder] (default build/release)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/release"}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" --target lumbra-engine-standin -j2
mkdir -p "$build/src/engine"
cp "$build/engine/standin/lumbra-engine-standin" "$build/src/engine/lumbra-engine"
echo "built $build/src/engine/lumbra-engine (the stand-in engine)"
