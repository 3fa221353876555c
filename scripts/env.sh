# Sourced by every script: puts the project's own tools (the Node that scripts/setup installs when the
# machine's is missing or too old) first on PATH, and keeps the compiler cache in one fixed folder.
kavri_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
kavri_tools=$kavri_root/.tools
case ":$PATH:" in
  *":$kavri_tools/node/bin:"*) ;;
  *) export PATH="$kavri_tools/node/bin:$PATH" ;;
esac
export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}
# Paths below the project are hashed relative to it, so a fresh clone in another folder reuses the cache;
# the precompiled headers are cacheable only with these sloppiness flags.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$kavri_root}
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
