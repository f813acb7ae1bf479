"""A real distributed.LocalCluster: two worker processes, everything bound to 127.0.0.1,
on a generated 64 MiB interchange and 300 small files. Its results are those of one
sequential run of each file, and no worker process outlives the cluster."""

import os
import random
import time

import dask
import pandas as pd
from distributed import Client, LocalCluster

import conftest
import zevrin.dask as zd
from zevrin import _transport

TYPES = ["ORDERS", "INVOIC", "DESADV", "ORDRSP"]


def big_interchange(path, size):
    """Messages of about 660 bytes in one interchange, some with a wrong UNT count."""
    rng = random.Random(64)
    letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 "
    filler = "".join(rng.choice(letters) for _ in range(4096))
    with open(path, "w") as f:
        f.write("UNA:+.? 'UNB+UNOC:3+SENDER+RECEIVER+261213:1000+64'")
        written, k = 0, 0
        while written < size:
            at = rng.randrange(0, 3500)
            count = 5 if k % 97 == 0 else 4
            text = ("UNH+%d+%s:D:96A:UN'BGM+220+PO%d+9'FTX+AAI+++%s?'%s'"
                    "DTM+137:20261213:102'UNT+%d+%d'"
                    % (k, TYPES[k % len(TYPES)], k, filler[at:at + 280], filler[at + 280:at + 560],
                       count, k))
            f.write(text)
            written += len(text)
            k += 1
        f.write("UNZ+%d+64'" % k)


def small_files(folder, n):
    paths = []
    for k in range(n):
        path = os.path.join(folder, "small-%03d.edi" % k)
        with open(path, "w") as f:
            f.write("UNB+UNOC:3+S%d+R+261213:1000+%d'" % (k, k))
            for m in range(1 + k % 3):
                f.write("UNH+%d+%s:D:96A:UN'BGM+220+%d'UNT+%d+%d'"
                        % (m, TYPES[(k + m) % 4], m, 3 if k % 50 else 2, m))
            if k % 7:
                f.write("UNZ+%d+%d'" % (1 + k % 3, k))
        paths.append(path)
    return paths


def plain(frame):
    return [tuple(str(v) for v in row) for row in frame.astype(str).itertuples(index=False)]


def alive(pid):
    """Whether the process is there, a zombie not counted."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(") ")[-1][0] != "Z"
    except FileNotFoundError:
        return False


def test_local_cluster_gives_the_sequential_results(tmp_path, monkeypatch):
    big = str(tmp_path / "big.edi")
    big_interchange(big, 64 << 20)
    paths = [big] + small_files(str(tmp_path), 300)
    # One sequential run of each file, whole.
    sequential = pd.concat(
        [_transport.messages([_transport.Source(p, local=p)]) for p in paths], ignore_index=True)
    sequential_faults = pd.concat(
        [_transport.faults([_transport.Source(p, local=p)]) for p in paths], ignore_index=True)
    assert len(sequential) > 90000 and len(sequential_faults) > 1000

    # The workers import the package from this tree and run the same zevrin-edi.
    monkeypatch.setenv("PYTHONPATH", os.path.join(conftest.ROOT, "python"))
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                      dashboard_address="127.0.0.1:0", worker_dashboard_address="127.0.0.1:0",
                      silence_logs=40) as cluster, Client(cluster) as client:
        info = client.scheduler_info()
        print("scheduler", cluster.scheduler_address, "dashboard", cluster.dashboard_link)
        for address, worker in sorted(info["workers"].items()):
            print("worker", address, "nanny", worker.get("nanny"), "dashboard port",
                  worker.get("services", {}).get("dashboard"))
        addresses = [cluster.scheduler_address] + list(info["workers"])
        assert all(a.startswith("tcp://127.0.0.1:") for a in addresses)
        assert cluster.dashboard_link.startswith("http://127.0.0.1:")
        pids = client.run(os.getpid)
        assert len(set(pids.values())) == 2 and os.getpid() not in pids.values()

        messages = zd.read_messages(paths, blocksize="16 MiB")
        # The big file in ranges, the small ones batched.
        ranges = -(-os.path.getsize(big) // (16 << 20))
        assert messages.npartitions == ranges + -(-300 // zd.AUTO_FILES)
        got = messages.compute()
        counts = messages.groupby("type").size().compute()
        faults = zd.read_faults(paths, blocksize="16 MiB").compute()

    assert plain(got) == plain(sequential)
    assert plain(faults) == plain(sequential_faults)
    want = sequential.groupby("type").size()
    assert dict(counts[counts > 0]) == dict(want[want > 0])
    # The cluster is closed: its worker processes end, and none is left behind.
    for _ in range(600):
        if not any(alive(pid) for pid in pids.values()):
            break
        time.sleep(0.05)
    assert not any(alive(pid) for pid in pids.values()), pids
    with dask.config.set(scheduler="synchronous"):
        assert len(zd.read_messages(paths[1:4]).compute()) == 6
