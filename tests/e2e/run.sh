#!/usr/bin/env bash
# End-to-end tests of the kevrano-desktop given as $1: a private X server (xvfb-run), the real
# program started by WebKitWebDriver, node's test runner. Further arguments name test files of
# this folder to run (default: all of them). Exit 77 (skipped) when a tool is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
desktop=$(realpath "${1:?usage: run.sh PATH-TO-kevrano-desktop [TEST-FILE...]}")
shift

# The same run whatever the caller's locale: the window and the X tools that find its dialogs
# by their Chinese titles need a UTF-8 one, and Debian always has C.UTF-8 (see session.mjs).
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset LANGUAGE
# Everything these tests reach is on this computer: the driver, each window's inspector server,
# the doubles of services. A caller's proxy would carry those connections off (WebKit and libcurl
# read the lower-case names, the WebDriver client HTTP_PROXY when it loads), so it goes here,
# before node starts, for the runner and every window alike.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
# The window's own update check would ask the real update service: a closed port here instead
# (the updater's tests give their own double).
export KEVRANO_UPDATE_ENDPOINT=${KEVRANO_UPDATE_ENDPOINT:-http://127.0.0.1:9/updates/latest.json}

skip() {
  echo "e2e tests skipped: $*" >&2
  exit 77
}
# The Node.js the bootstrap installed, when it chose one over the machine's.
if [ -n "${KEVRANO_NODE_BIN:-}" ] && [ -d "$KEVRANO_NODE_BIN" ]; then PATH=$KEVRANO_NODE_BIN:$PATH; fi
[ -d "$here/node_modules/webdriverio" ] || skip "tests/e2e/node_modules is missing (run npm ci in tests/e2e)"
command -v node >/dev/null || skip "node is missing"
command -v xvfb-run >/dev/null || skip "xvfb-run is missing (Debian package xvfb)"
command -v WebKitWebDriver >/dev/null || skip "WebKitWebDriver is missing (Debian package webkit2gtk-driver)"

export KEVRANO_DESKTOP=$desktop
cd "$here"
tests=("$@")
[ ${#tests[@]} -gt 0 ] || tests=(./*.test.mjs)
# -noreset: between two runs of the program no client is connected, and a server that resets
# then can refuse the next program's display for a moment.
exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp -noreset" node --test --test-concurrency=1 "${tests[@]}"
