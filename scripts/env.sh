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
# One CI build leaves about 100 MB in the cache (half of it the two precompiled headers, compressed); the
# default limit of 5 GB would let old entries fill a small CI disk. A limit the user set (environment or
# ccache.conf) wins.
if [ -z "${CCACHE_MAXSIZE:-}" ] && command -v ccache >/dev/null 2>&1 &&
  ccache --show-config 2>/dev/null | grep -q '^(default) max_size '; then
  export CCACHE_MAXSIZE=2G
fi
# npm's own version check reaches for the registry and prints a notice into the program's output.
export NPM_CONFIG_UPDATE_NOTIFIER=false
