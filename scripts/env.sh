# Sourced by every script: puts the project's own tools (the Node that scripts/setup installs when the
# machine's is missing or too old) first on PATH, and keeps the compiler cache in one fixed folder.
kavri_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
kavri_tools=$kavri_root/.tools
case ":$PATH:" in
  *":$kavri_tools/node/bin:"*) ;;
  *) export PATH="$kavri_tools/node/bin:$PATH" ;;
esac
export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}
