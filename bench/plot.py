"""Draws the benchmarks' CSV files as pictures (PNG, matplotlib's Agg backend).

    /usr/bin/python3 bench/plot.py --bench build-bench/bench/csvd_bench.csv \\
        [--threads build-bench/bench/threads_bench.csv] [--python build-bench/bench/bench_svd.csv] \\
        [--target AVX3] [--out doc]

bench/run.sh --plot runs the benchmarks and then this script. Pictures:

  bench-shapes.png   per shape m by n (n <= m <= 5), the time per matrix on
                     one thread of the strided core (CSVDX's batch core),
                     zgesvd and CSVDX in a loop (bench/csvd_bench: --bench),
                     and of vornalt.svd, numpy.linalg.svd and torch.linalg.svd
                     where the Python benchmark ran them (--python; PyTorch
                     only where it is installed); U and V, and values only.
  bench-threads.png  one call on k threads against k independent one-thread
                     processes on the same CPUs (bench/threads_bench:
                     --threads): the library's scaling, the machine's own,
                     and their ratio.

The title of each names the lanes' instruction set and the machine (the CPU
model of /proc/cpuinfo, the CPUs of this process's affinity mask). A file
not given, or a contender not in it, is left out of the picture.
"""

import argparse
import csv
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

SHAPES = [(m, n) for m in range(1, 6) for n in range(1, m + 1)]


def machine():
    """The CPU model and the CPUs this process may use."""
    model = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return f"{model}, {len(os.sched_getaffinity(0))} CPUs"


def read_rows(path):
    """The rows of a CSV file as dicts, from its header line on (Google
    Benchmark may put other lines before it)."""
    with open(path, newline="") as f:
        lines = f.read().splitlines()
    start = next((i for i, line in enumerate(lines) if line.startswith(("name,", "section,"))), None)
    if start is None:
        raise SystemExit(f"{path}: no CSV header")
    return list(csv.DictReader(lines[start:]))


def bench_times(path):
    """Google Benchmark's CSV: ns per call of each benchmark (the median of
    the repetitions where there are some), by name without its suffixes."""
    times = {}
    medians = {}
    for r in read_rows(path):
        if r.get("error_occurred") == "true" or not r.get("real_time"):
            continue
        name = r["name"]
        unit = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[r.get("time_unit") or "ns"]
        aggregate = None
        for suffix in ("_median", "_mean", "_stddev", "_cv"):
            if name.endswith(suffix):
                aggregate, name = suffix, name[: -len(suffix)]
        name = name.replace("/real_time", "")
        value = float(r["real_time"]) * unit
        if aggregate == "_median":
            medians[name] = value
        elif aggregate is None:
            times.setdefault(name, value)
    times.update(medians)
    return times


def shapes_figure(bench, python, title, out):
    """Time per matrix per shape, U and V beside values only."""
    count = 4096  # the shape benchmarks' batch (csvd_bench's shapeCount)
    series_uv = [("strided core (CSVDX), 1 thread", "strided U,V 1 thread"),
                 ("CSVDX in a loop", "CSVDX U,V loop"), ("zgesvd 'A' in a loop", "zgesvd A loop")]
    series_val = [("strided core (CSVDX), 1 thread", "strided values 1 thread"),
                  ("CSVDX in a loop", "CSVDX values loop"), ("zgesvd 'N' in a loop", "zgesvd N loop (values)")]
    fig, axes = plt.subplots(1, 2, figsize=(13, 5.2), sharey=True)
    labels = [f"{m}x{n}" for m, n in SHAPES]
    x = list(range(len(SHAPES)))
    drawn = False
    for ax, series, job, py_call in [(axes[0], series_uv, "U and V", "svd"), (axes[1], series_val, "values only",
                                                                           "svdvals")]:
        for label, contender in series:
            ys = [bench.get(f"{contender} / shape {m}x{n}") for m, n in SHAPES]
            pts = [(i, y / count) for i, y in zip(x, ys) if y]
            if pts:
                ax.plot(*zip(*pts), marker="o", label=label)
                drawn = True
        for contender, label in [("vornalt", "vornalt.%s (Python, CSVDX)"), ("numpy", "numpy.linalg.%s"),
                                 ("torch", "torch.linalg.%s")]:
            pts = [(i, python[(contender, py_call, f"{m}x{n}")]) for i, (m, n) in zip(x, SHAPES)
                   if (contender, py_call, f"{m}x{n}") in python]
            if pts:
                ax.plot(*zip(*pts), marker="s", linestyle="--", label=label % py_call)
                drawn = True
        ax.set_yscale("log")
        ax.set_xticks(x)
        ax.set_xticklabels(labels, rotation=45)
        ax.set_xlabel("shape m x n")
        ax.set_title(job)
        ax.grid(True, which="both", alpha=0.3)
        ax.legend(fontsize=8)
    axes[0].set_ylabel("ns per matrix (log scale)")
    if python and not any(key[0] == "torch" for key in python):
        title += "; PyTorch not installed"
    fig.suptitle(title)
    fig.tight_layout()
    if not drawn:
        plt.close(fig)
        return None
    fig.savefig(out, dpi=90)
    plt.close(fig)
    return out


def threads_figure(rows, title, out):
    """Scaling against k from the processes section of threads_bench."""
    data = {}
    for r in rows:
        if r["section"] != "processes":
            continue
        key = (r["shape"], r["job"])
        data.setdefault(key, {}).setdefault(r["metric"], []).append((int(r["threads"]), float(r["value"])))
    if not data:
        return None
    fig, axes = plt.subplots(1, 2, figsize=(12, 4.8))
    for (shape, job), metrics in sorted(data.items()):
        for metric, style, label in [("library_scaling", "-o", "one call on k threads"),
                                     ("machine_scaling", "--s", "k one-thread processes")]:
            pts = sorted(metrics.get(metric, []))
            if pts:
                axes[0].plot(*zip(*pts), style, label=f"{shape} {job}: {label}")
        pts = sorted(metrics.get("threads_over_processes", []))
        if pts:
            axes[1].plot(*zip(*pts), "-o", label=f"{shape} {job}")
    ks = sorted({k for m in data.values() for pts in m.values() for k, _ in pts})
    axes[0].plot([1, max(ks)], [1, max(ks)], ":", color="gray", label="k (linear)")
    axes[0].set_xlabel("k")
    axes[0].set_ylabel("throughput / one process alone")
    axes[0].set_title("scaling")
    axes[1].axhline(1.0, color="gray", linestyle=":")
    axes[1].axhline(0.9, color="red", linestyle=":", label="0.90")
    axes[1].set_xlabel("k")
    axes[1].set_ylabel("k threads / k processes (throughput)")
    axes[1].set_title("the library's threads against the machine's own scaling")
    axes[1].set_ylim(0, max(1.5, max(v for m in data.values() for v in [y for _, y in m.get(
        "threads_over_processes", [(0, 0)])]) * 1.1))
    for ax in axes:
        ax.set_xticks(ks)
        ax.grid(True, alpha=0.3)
        ax.legend(fontsize=8)
    fig.suptitle(title)
    fig.tight_layout()
    fig.savefig(out, dpi=90)
    plt.close(fig)
    return out


def python_times(path):
    """bench_svd.py's CSV: ns per matrix by (contender, call, shape)."""
    times = {}
    for r in read_rows(path):
        if r["section"] == "shapes":
            times[(r["contender"], r["call"], r["shape"])] = float(r["ns_per_matrix"])
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bench", help="csvd_bench's CSV (--benchmark_out_format=csv)")
    parser.add_argument("--threads", help="threads_bench's CSV")
    parser.add_argument("--python", help="bench_svd.py's CSV")
    parser.add_argument("--target", help="the lanes' instruction set of the C++ runs (default: from the CSVs)")
    parser.add_argument("--out", default="doc", help="the folder of the pictures")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    where = machine()
    thread_rows = read_rows(args.threads) if args.threads else []
    target = args.target or next((r["target"] for r in thread_rows), None) or "instruction set unknown"
    python = python_times(args.python) if args.python else {}
    python_target = None
    if args.python:
        python_target = next((r["target"] for r in read_rows(args.python) if r["section"] == "shapes"), None)
    made = []
    if args.bench:
        lanes = target + (f" (Python: {python_target})" if python_target and python_target != target else "")
        made.append(shapes_figure(bench_times(args.bench), python,
                                  f"time per matrix, one thread, 4096 matrices per shape; lanes {lanes}\n{where}",
                                  os.path.join(args.out, "bench-shapes.png")))
    if thread_rows:
        made.append(threads_figure(thread_rows, f"threads against processes; lanes {target}\n{where}",
                                   os.path.join(args.out, "bench-threads.png")))
    made = [m for m in made if m]
    if not made:
        sys.exit("nothing to draw")
    for m in made:
        print(f"wrote {m}")


if __name__ == "__main__":
    main()
