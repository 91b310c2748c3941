#!/usr/bin/env bash
# Runs one of the web page's tests under node, or skips without node.
#
#   run.sh SCRIPT ARGS...
#
# CHROMIUM names the browser for page.js (default: chromium on PATH).
command -v node >/dev/null || { echo "skipped: node is not installed"; exit 77; }
CHROMIUM=${CHROMIUM:-$(command -v chromium || true)}
export CHROMIUM
exec node "$(dirname "$0")/$1" "${@:2}"
