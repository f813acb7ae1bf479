"""zevrin-edi --range and zevrin.dask on 256 MiB, measured side by side in one run.

    /usr/bin/python3 bench/range.py [MIB]        (bench/range.sh runs it on the release build)

1. --list --range on each quarter, one after the other, against the whole-file --list: on
   one interchange of MIB MiB, and on interchanges of 1 MiB each.
2. read_messages(...).groupby("type").size().compute() on a LocalCluster of 2 worker
   processes against one process: zevrin-edi --list into pandas.read_csv with the same
   dtypes and the same aggregation.
3. The per-row cost of making the DataFrame from the tool's output.
Each case runs REPEAT times in alternating order; the medians are printed, and their ratios.
The inputs are made in /dev/shm and deleted at the end.
"""

import io
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "python"))

import pandas as pd  # noqa: E402

from zevrin import _transport  # noqa: E402

REPEAT = int(os.environ.get("ZEVRIN_BENCH_REPEAT", "5"))
TYPES = ["ORDERS", "INVOIC", "DESADV", "ORDRSP"]


def messages(f, size, first, per_interchange):
    """Messages of about 660 bytes; a new interchange every per_interchange bytes."""
    filler = ("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 " * 120)[:4096]
    written, k, in_interchange, number = 0, 0, 0, first
    f.write("UNA:+.? 'UNB+UNOC:3+SENDER+RECEIVER+261213:1000+%d'" % number)
    while written < size:
        at = (k * 131) % 3500
        text = ("UNH+%d+%s:D:96A:UN'BGM+220+PO%d+9'FTX+AAI+++%s?'%s'DTM+137:20261213:102'"
                "UNT+4+%d'" % (k, TYPES[k % 4], k, filler[at:at + 280], filler[at + 280:at + 560],
                               k))
        f.write(text)
        written += len(text)
        in_interchange += 1
        k += 1
        if per_interchange and written // per_interchange != (written - len(text)) // per_interchange:
            f.write("UNZ+%d+%d'" % (in_interchange, number))
            number += 1
            in_interchange = 0
            f.write("UNB+UNOC:3+SENDER+RECEIVER+261213:1000+%d'" % number)
    f.write("UNZ+%d+%d'" % (in_interchange, number))


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   shell=isinstance(command, str))
    return time.perf_counter() - start


def side_by_side(cases):
    """Runs each case REPEAT times, in alternating order; the median of each."""
    times = {name: [] for name in cases}
    names = list(cases)
    for r in range(REPEAT):
        for name in (names if r % 2 == 0 else names[::-1]):
            times[name].append(cases[name]())
    return {name: statistics.median(t) for name, t in times.items()}


def quarters(tool, path):
    size = os.path.getsize(path)
    q = size // 4
    cuts = [0, q, 2 * q, 3 * q, None]

    def ranges():
        start = time.perf_counter()
        for k in range(4):
            end = "" if cuts[k + 1] is None else str(cuts[k + 1])
            subprocess.run([tool, "--list", "-o", os.devnull, "--range", "%d:%s" % (cuts[k], end),
                            path], check=False, stderr=subprocess.DEVNULL)
        return time.perf_counter() - start

    return side_by_side({"whole --list": lambda: timed([tool, "--list", "-o", os.devnull, path]),
                         "--range on each quarter": ranges})


def baseline(tool, path):
    """One process: zevrin-edi --list into pandas.read_csv, same dtypes, same aggregation."""
    out = subprocess.run([tool, "--list", path], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL).stdout
    frame = pd.read_csv(io.BytesIO(out), sep="\t", quoting=3, keep_default_na=False,
                        dtype=_transport.MESSAGE_DTYPES | {"test": "int64",
                                                           "interchange_offset": "object",
                                                           "group_offset": "object"})
    return frame.groupby("type").size()


def main():
    mib = int(sys.argv[1]) if len(sys.argv) > 1 else 256
    tool = os.environ.get("ZEVRIN_EDI") or os.path.join(HERE, "..", "build", "zevrin-edi")
    os.environ["ZEVRIN_EDI"] = os.path.abspath(tool)
    tool = os.environ["ZEVRIN_EDI"]
    folder = tempfile.mkdtemp(prefix="zevrin-range-", dir="/dev/shm")
    one = os.path.join(folder, "one-interchange.edi")
    many = os.path.join(folder, "interchanges-of-1MiB.edi")
    try:
        with open(one, "w") as f:
            messages(f, mib << 20, 1, 0)
        with open(many, "w") as f:
            messages(f, mib << 20, 1, 1 << 20)
        for name, path in (("one interchange", one), ("interchanges of 1 MiB", many)):
            t = quarters(tool, path)
            print("%d MiB, %s: whole --list %.3f s, --range on each quarter %.3f s: %.2fx"
                  % (mib, name, t["whole --list"], t["--range on each quarter"],
                     t["--range on each quarter"] / t["whole --list"]))

        out = subprocess.run([tool, "--list", one], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL).stdout
        rows = out.count(b"\n") - 1
        start = time.perf_counter()
        for _ in range(3):
            _transport._table(out, _transport.MESSAGE_DTYPES)
        per_row = (time.perf_counter() - start) / 3 / rows
        print("DataFrame from the tool's output: %.0f ns per row (%d rows)" % (per_row * 1e9,
                                                                            rows))

        from distributed import Client, LocalCluster

        import zevrin.dask as zd

        os.environ["PYTHONPATH"] = os.path.join(HERE, "..", "python")
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                          dashboard_address="127.0.0.1:0", silence_logs=40) as cluster, \
                Client(cluster):
            block = "%d MiB" % max(1, mib // 8)
            for name, path in (("interchanges of 1 MiB", many), ("one interchange", one)):
                want = baseline(tool, path)
                got = zd.read_messages(path, blocksize=block).groupby("type").size().compute()
                assert dict(got[got > 0]) == dict(want[want > 0]), (got, want)

                def cluster_run(path=path):
                    start = time.perf_counter()
                    zd.read_messages(path, blocksize=block).groupby("type").size().compute()
                    return time.perf_counter() - start

                def one_process(path=path):
                    start = time.perf_counter()
                    baseline(tool, path)
                    return time.perf_counter() - start

                t = side_by_side({"one process": one_process, "2 workers": cluster_run})
                print("%d MiB, %s, groupby(type).size(): one process %.3f s, 2 worker processes "
                      "%.3f s (blocksize %s): %.2fx" % (mib, name, t["one process"],
                                                        t["2 workers"], block,
                                                        t["2 workers"] / t["one process"]))
    finally:
        for path in (one, many):
            if os.path.exists(path):
                os.unlink(path)
        os.rmdir(folder)


if __name__ == "__main__":
    main()
