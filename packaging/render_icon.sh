#!/bin/sh
# Renders the 48 px launcher icon from packaging/pavenor.svg into
# packaging/pavenor.png; the PNG is committed, so building needs no renderer.
set -eu
cd "$(dirname "$0")/.."
. scripts/deps.sh
install_missing_packages librsvg2-bin
rsvg-convert --width 48 --height 48 --output packaging/pavenor.png packaging/pavenor.svg
echo packaging/pavenor.png
