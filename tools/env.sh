# Build settings shared by the run and test commands (sourced).
export CCACHE_SLOPPINESS=time_macros
# Paths inside the checkout hash relative to it, so clones and work trees share the cache.
export CCACHE_BASEDIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Fixed before any test changes HOME.
export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}
# Debug information would otherwise tie each entry to its build folder.
export CCACHE_NOHASHDIR=true
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G}
QV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
QV_JOBS=${QV_JOBS:-$(nproc)}

qv_configure() # <build dir> [cmake options...]
{
  local dir=$1; shift
  cmake -S "$QV_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@"
}
