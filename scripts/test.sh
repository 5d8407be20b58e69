#!/usr/bin/env bash
# Sets up, builds and runs every test: C++ (ctest), interface units (vitest),
# browser tests against the real program in serve mode, and the real window
# under Xvfb driven through WebKitGTK's WebDriver.
set -uo pipefail
cd "$(dirname "$0")/.."
set -e
bash scripts/setup.sh tests
# The same build links build/velsor-automation, the program the window tests drive.
bash scripts/build.sh tests
set +e

status=0
step() {
  echo
  echo "==== $1"
  shift
  "$@" || status=1
}

export GSETTINGS_BACKEND=memory
step "include floors" python3 tools/check_layers.py
step "C++ tests" ctest --test-dir build --output-on-failure -j"$(nproc)"
# The C++ run wrote the command register that the wrapper check reads.
step "interface unit tests" env VELSOR_COMMAND_REGISTER="$PWD/build/command_register.json" bash -c 'cd interface && npx vitest run'
# The window tests press real keys: on a busy machine a key's release can come
# later than the X server's autorepeat delay, and a typed "raw" arrives as
# "raww". No key is held on purpose, so the repeat waits half a minute.
step "browser and window tests" env VELSOR_BIN="$PWD/build/velsor" VELSOR_AUTOMATION_BIN="$PWD/build/velsor-automation" \
  xvfb-run -a -s "-screen 0 1280x800x24 -ardelay 30000" bash -c "node --test --test-concurrency=1 interface/e2e/*.e2e.mjs"

echo
if [ $status = 0 ]; then echo "all test suites passed"; else echo "some test suites FAILED"; fi
exit $status
