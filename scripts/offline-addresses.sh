# Sourced by scripts/test: every built-in address of an outside service at a closed loopback port, unless the
# caller already named one. The list is the one tests/e2e/harness.ts (offlineRegistries) and
# native/testing/offline_addresses.cpp (every native test program) give.
offline=http://127.0.0.1:9
export KAVRICODE_NPM_REGISTRY_URL=${KAVRICODE_NPM_REGISTRY_URL:-$offline}
export KAVRICODE_CLAUDE_CATALOG_URL=${KAVRICODE_CLAUDE_CATALOG_URL:-$offline}
export KAVRICODE_CLAUDE_SETTINGS_SCHEMA_URL=${KAVRICODE_CLAUDE_SETTINGS_SCHEMA_URL:-$offline/claude-code-settings.json}
export KAVRICODE_QLIX_SERVER_URL=${KAVRICODE_QLIX_SERVER_URL:-$offline}
export KAVRICODE_VORN_SIGN_IN_URL=${KAVRICODE_VORN_SIGN_IN_URL:-$offline}
export KAVRICODE_CLAUDE_SIGN_IN_URL=${KAVRICODE_CLAUDE_SIGN_IN_URL:-$offline}
export KAVRICODE_CLAUDE_CONSOLE_URL=${KAVRICODE_CLAUDE_CONSOLE_URL:-$offline}
export KAVRICODE_RELEASE_FEED_URL=${KAVRICODE_RELEASE_FEED_URL:-$offline}
feed="$offline/{{target}}/{{arch}}/latest.json"
export KAVRI_DESKTOP_UPDATE_FEED=${KAVRI_DESKTOP_UPDATE_FEED:-$feed}
unset offline feed
