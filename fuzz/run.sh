#!/bin/sh
# Runs one fuzz target for a bounded time: fuzz/run.sh <binary> <seconds>.
# With FUZZ_RUNS set, for that many inputs after the seeds instead, from a
# fixed random seed, so that a run in CI tries the same inputs every time.
# New inputs go to a corpus folder beside the binary (in the build tree);
# the seeds are read in place and never copied into the project: the
# outside XM corpus (for the module loader) and the inputs the tests write
# to build/fuzz-seeds/<target>/. A crash leaves its input beside the binary
# (crash-*); keep it as a regression file under tests/.
set -eu
binary=$1
seconds=$2
dir=$(dirname "$binary")
name=$(basename "$binary")
name=${name#fuzz_}
xm_corpus=${XM_CORPUS:-../shared/xm-corpus}
mkdir -p "$dir/corpus"
seeds=""
for seed in "build/fuzz-seeds/$name"; do
  [ -d "$seed" ] && seeds="$seeds $seed"
done
if [ "$name" = module_load ]; then
  for folder in edge malformed songs; do
    [ -d "$xm_corpus/$folder" ] && seeds="$seeds $xm_corpus/$folder"
  done
fi
if [ -n "${FUZZ_RUNS:-}" ]; then
  limit="-runs=$FUZZ_RUNS -seed=1"
else
  limit="-max_total_time=$seconds"
fi
# Undefined behaviour counts as a crash, not as a note on the side.
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  "$binary" $limit -rss_limit_mb=2048 -timeout=20 \
  -artifact_prefix="$dir/" "$dir/corpus" $seeds
