#!/usr/bin/env bash
# Installs what is missing, builds the plug-in in Release and installs Corvane.vst3 into ~/.vst3.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

"$root/tools/install-deps.sh"

build="$root/build-release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_TESTS=OFF
cmake --build "$build" --target Corvane_VST3

bundle="$build/Corvane_artefacts/Release/VST3/Corvane.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Corvane.vst3"
cp -R "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Corvane.vst3"
