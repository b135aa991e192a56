# Shared by the build scripts: where things are and how to configure.
ZQ_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Lets ccache share objects between checkouts of the same tree.
export CCACHE_BASEDIR="$ZQ_ROOT"
export CCACHE_NOHASHDIR=1
ZQ_JOBS="${ZQ_JOBS:-$(nproc)}"
