#!/usr/bin/env bash
# Builds every benchmark and runs them all, then prints one table of figures:
# each a median, beside the median of its reference from the same interleaved
# rounds where it has one (tests/bench/interleave.h), and the machine's load
# before and after, since other work on the machine moves every figure.
#   scripts/bench.sh [--quick] [--build DIR] [--only NAME...]
# --quick runs 3 rounds of each comparison (a smoke run, not figures to quote);
# --only runs the named benchmarks (chunk, render, connect, startup, ...).
# Benchmarks that draw run under xvfb-run with Mesa's software renderer when
# no display is set.
set -euo pipefail
cd "$(dirname "$0")/.."

args=("$@")
build=build
quick=0
only=()
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --build) build="$2"; shift ;;
    --only) shift; while [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; do only+=("$1"); shift; done; continue ;;
    *) echo "usage: scripts/bench.sh [--quick] [--build DIR] [--only NAME...]" >&2; exit 2 ;;
  esac
  shift
done

if [ -z "${DISPLAY:-}" ] && [ -z "${PM_BENCH_IN_XVFB:-}" ]; then
  export PM_BENCH_IN_XVFB=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" ${args[@]+"${args[@]}"}
fi
export LIBGL_ALWAYS_SOFTWARE=1

names=()
for src in tests/bench/*_bench.cpp; do
  name=$(basename "$src" _bench.cpp)
  if [ ${#only[@]} -eq 0 ] || printf '%s\n' "${only[@]}" | grep -qx "$name"; then names+=("$name"); fi
done
[ ${#names[@]} -gt 0 ] || { echo "no such benchmark: ${only[*]}" >&2; exit 2; }

jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DPM_BENCH=ON >/dev/null
targets=(pitchmoor pitchmoor-server)
for name in "${names[@]}"; do targets+=("bench_$name"); done
cmake --build "$build" -j "$jobs" --target "${targets[@]}" >/dev/null

run_dir="$build/run"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
repetitions=5
if [ "$quick" = 1 ]; then
  export PM_BENCH_ROUNDS=3
  repetitions=3
fi

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for name in "${names[@]}"; do
  echo "running bench_$name ..." >&2
  # Comparisons set their own single repetition; the plain benchmarks are
  # repeated with their repetitions shuffled, and their medians kept.
  if ! "$run_dir/bench_$name" --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
      --benchmark_report_aggregates_only=true --benchmark_out="$out/$name.json" --benchmark_out_format=json \
      >"$out/$name.txt" 2>&1; then
    echo "bench_$name failed:" >&2
    tail -5 "$out/$name.txt" >&2
  fi
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

python3 - "$out" "$load_before" "$load_after" "$(nproc)" "${names[@]}" <<'EOF'
import json, os, sys

out, load_before, load_after, cores = sys.argv[1:5]
names = sys.argv[5:]
rows = []
for name in names:
    path = os.path.join(out, name + ".json")
    if not os.path.exists(path):
        rows.append((name, "(failed: see its output)", "", "", "", "", ""))
        continue
    # A benchmark that crashed leaves its JSON cut short: a row, not the end of the table.
    try:
        with open(path) as f:
            report = json.load(f)
    except ValueError:
        rows.append((name, "(crashed: see its output)", "", "", "", "", ""))
        continue
    for b in report.get("benchmarks", []):
        if b.get("error_occurred"):
            rows.append((name, b["name"], "error: " + b.get("error_message", ""), "", "", "", ""))
            continue
        aggregate = b.get("aggregate_name")
        if aggregate and aggregate != "median":
            continue
        unit = b.get("time_unit", "ns")
        label = b.get("run_name", b["name"]).replace("/iterations:1/repeats:1/manual_time", "")
        label = label.replace("/manual_time", "")
        value = b.get("real_time", 0.0)
        ref = b.get("reference")
        ratio = b.get("ratio")
        runs = b.get("runs")
        if aggregate == "median":
            runs = b.get("repetitions")
        skip = {"reference", "ratio", "runs", "iterations", "real_time", "cpu_time", "time_unit", "name",
                "run_name", "run_type", "repetitions", "repetition_index", "threads", "family_index",
                "per_family_instance_index", "aggregate_name", "aggregate_unit", "label"}
        # A figure that is not a time (bytes, say) comes as counters value_<unit>
        # and reference_<unit>.
        for k in list(b):
            if k.startswith("value_") and isinstance(b[k], (int, float)):
                unit = k[len("value_"):]
                value = b[k]
                ref = b.get("reference_" + unit)
                skip |= {k, "reference_" + unit}
        extra = ", ".join(f"{k}={v:.4g}" if isinstance(v, float) else f"{k}={v}"
                          for k, v in b.items() if k not in skip and isinstance(v, (int, float)))
        note = "; ".join(x for x in (b.get("label", ""), extra) if x)
        rows.append((name, label, f"{value:.4g} {unit}", f"{ref:.4g} {unit}" if ref is not None else "",
                     f"{ratio:.3f}" if ratio is not None else "", f"{runs:g}" if runs is not None else "", note))

import re
def natural(row):
    return [row[0]] + [int(t) if t.isdigit() else t for t in re.split(r"(\d+)", row[1])]
rows.sort(key=natural)
print(f"Load average (1, 5, 15 min) before: {load_before}; after: {load_after}; {cores} cores.")
print("Each figure is a median; a reference is the median of as many runs of it from the same interleaved rounds.")
print()
print("| bench | benchmark | median | reference | ratio | runs | notes |")
print("|---|---|---|---|---|---|---|")
for r in rows:
    print("| " + " | ".join(r) + " |")
EOF
