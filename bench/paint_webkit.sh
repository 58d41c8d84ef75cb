#!/usr/bin/env bash
# The paint figures in the program's own WebKitGTK view, on a private X server; nothing here needs
# a session bus.
set -euo pipefail
cd "$(dirname "$0")/.."
exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" env DBUS_SESSION_BUS_ADDRESS=disabled: \
  WEBKIT_DISABLE_DMABUF_RENDERER=1 NO_AT_BRIDGE=1 GTK_A11Y=none build/bench/paint_webview .
