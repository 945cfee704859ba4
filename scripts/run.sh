#!/usr/bin/env bash
# Starts the program; with no display at hand, on a virtual one, so that
# `make run` works on a bare machine too.
set -euo pipefail
program=$1
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$program"
fi
echo "No display found: starting the program on a virtual display (Xvfb :99)."
Xvfb :99 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  [ -e /tmp/.X11-unix/X99 ] && break
  sleep 0.1
done
DISPLAY=:99 "$program"
