#!/bin/sh
# Renders the README's diagram of the keypad's states, docs/states.dot, into
# docs/states.svg with Graphviz; the SVG is committed.
set -eu
cd "$(dirname "$0")/.."
. scripts/deps.sh
install_missing_packages graphviz fonts-dejavu-core
dot -Tsvg docs/states.dot -o docs/states.svg
echo docs/states.svg
