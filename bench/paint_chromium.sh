#!/usr/bin/env bash
exec node "$(dirname "$0")/paint_chromium.js"
