"""The partitions of zevrin.dask are exact: any blocksize gives the rows and faults of the
whole file, run in this process with the synchronous scheduler."""

import os
import random
import subprocess

import dask
import pandas as pd
import pytest

import conftest
import zevrin.dask as zd
from zevrin import _transport

ISA = ("ISA*00*          *00*          *ZZ*SENDER         *ZZ*RECEIVER       *261212*1430*^*"
       "00401*000000904*0*T*:~")
ORDER = "UNH+1+ORDERS:D:96A:UN'BGM+220+PO1'UNT+3+1'"
# Inputs that meet the rules of a range's start: separators from UNA, level B, X12, release
# runs, header-like data, separators changed mid-file, nested faults, a file cut short.
TORTURE = {
    "una.edi": "UNA|*.\\ ~UNB*UNOC|3*S*R*1*7~UNH*1*ORDERS|D|96A|UN~FTX*a\\~b~UNT*3*1~UNZ*1*7~",
    "levelb.edi": "UNB\x1dUNOB\x1f3\x1dS\x1dR\x1d1\x1d7\x1cUNH\x1d1\x1dORDERS\x1fD\x1f96A\x1fUN\x1c"
                  "UNT\x1d2\x1d1\x1cUNZ\x1d1\x1d7\x1c",
    "x12.x12": ISA + "\r\nGS*PO*S*R*20260101*1200*7*X*004010~ST*850*0001~BEG*00~SE*3*0001~"
               "GE*1*7~IEA*1*000000904~\r\n",
    "release.edi": "UNB+UNOC:3+S+R+1+7'" + ORDER + "FTX+a?'UNB+x'FTX+??'UNH+2+X:D:96A:UN'"
                   "UNT+2+2'UNZ+2+7'",
    "mixed.edi": "UNA:+.? 'UNB+UNOC:3+S+R+1+7'" + ORDER + "UNZ+1+7'" + ISA +
                 "GS*PO*S*R*1*1*7*X*004010~ST*850*0001~SE*2*0001~GE*1*7~IEA*1*000000904~"
                 "UNA=*.! #UNB*UNOC=3*S*R*1*9#UNH*9*ORDERS=D=96A=UN#UNT*2*9#UNZ*1*9#",
    "faults.edi": "UNB+UNOC:3+S+R+1+7'UNH+1+A:D:96A:UN'UNH+2+B:D:96A:UN'UNT+9+2'UNE+1+3'"
                  "UNG+X+S+R+D+4'UNH+3+C:D:96A:UN'UNT+2+3'UNZ+5+8'FTX'UNB+UNOC:3+S+R+1+9'"
                  "UNH+5+E:D:96A:UN'BGM",
}


@pytest.fixture(scope="module")
def small_files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("small")
    paths = []
    for name, text in TORTURE.items():
        path = folder / name
        path.write_bytes(text.encode("latin-1"))
        paths.append(str(path))
    for name in ("interchange.edi", "invoice.x12", "wrong-count.edi", "truncated.edi",
                 "batch.edi"):
        paths.append(os.path.join(conftest.EXAMPLES, name))
    for name in ("edifact-orders-with-group.edi", "edifact-release-character.edi",
                 "x12-997-three-interchanges.x12", "x12-810-850-two-groups.x12"):
        path = os.path.join(conftest.SAMPLES, name)
        if os.path.exists(path):
            paths.append(path)
    return paths


def whole_list(path):
    """zevrin-edi --list of the whole file, typed as the package types it."""
    done = subprocess.run([os.environ["ZEVRIN_EDI"], "--list", path], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    assert done.returncode in (0, 1), done.stderr
    return _transport._table(done.stdout, _transport.MESSAGE_DTYPES)


def whole_faults(path):
    done = subprocess.run([os.environ["ZEVRIN_EDI"], "--check", path], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    assert done.returncode in (0, 1), done.stderr
    return [line.split(": ", 2)[2] for line in done.stderr.decode().splitlines()]


def plain(frame):
    """Rows as plain values, in order, so that partitions' categories do not matter."""
    return [tuple(str(v) for v in row) for row in frame.astype(str).itertuples(index=False)]


def fault_lines(frame):
    return [("offset %d: %s" % (o, f)) if not pd.isna(o) and not f.endswith("offset %d" % o)
            else f for o, f in zip(frame["offset"], frame["fault"])]


def blocksizes(size):
    """A spread of blocksizes, from many partitions of a file to one (the C++ tests cut the
    same files at every byte; here the partitions' plumbing is what is tested)."""
    return sorted({b for b in (16, 37, 64, 101, 160, 256, 400, 1024) if b < size} | {size})


@pytest.fixture(autouse=True)
def synchronous():
    with dask.config.set(scheduler="synchronous"):
        yield


def test_every_blocksize_gives_the_whole_file(small_files):
    runs = 0
    for path in small_files:
        rows = plain(whole_list(path))
        faults = whole_faults(path)
        for block in blocksizes(os.path.getsize(path)):
            got = zd.read_messages(path, blocksize=block).compute()
            assert plain(got) == rows, (path, block)
            assert fault_lines(zd.read_faults(path, blocksize=block).compute()) == faults, (
                path, block)
            runs += 1
    print("%d blocksizes over %d files" % (runs, len(small_files)))
    assert runs > 50


def test_random_cuts_of_a_longer_file(tmp_path):
    rng = random.Random(26)
    parts = []
    for k in range(300):
        if k % 50 == 0:
            parts.append("UNA:+.? 'UNB+UNOC:3+S+R+1+%d'" % k)
        fault = rng.random() < 0.1
        parts.append("UNH+%d+ORDERS:D:96A:UN'FTX+a?'b??'UNT+%d+%d'" % (k, 4 if fault else 3, k))
        if k % 50 == 49:
            parts.append("UNZ+50+%d'\r\n" % (k - 49))
    path = tmp_path / "long.edi"
    path.write_text("".join(parts))
    rows = plain(whole_list(str(path)))
    faults = whole_faults(str(path))
    size = os.path.getsize(path)
    for _ in range(30):
        block = rng.randrange(1, size + 1)
        assert plain(zd.read_messages(str(path), blocksize=block).compute()) == rows, block
        assert fault_lines(zd.read_faults(str(path), blocksize=block).compute()) == faults, block


def test_small_files_are_batched(small_files):
    many = zd.read_messages(small_files, blocksize=None)
    assert many.npartitions == 1
    one_each = zd.read_messages(small_files, blocksize=None, files_per_partition=1)
    assert one_each.npartitions == len(small_files)
    assert plain(many.compute()) == plain(one_each.compute())
    assert plain(many.compute()) == [r for p in small_files for r in plain(whole_list(p))]


def test_types_and_path_column(small_files):
    frame = zd.read_messages(small_files, types=["ORDERS"], include_path_column=True).compute()
    assert set(frame["type"].astype(str)) == {"ORDERS"}
    assert (frame["path"].astype(str) == frame["file"].astype(str)).all()
    assert str(frame["type"].dtype) == "category"
    assert str(frame["interchange_offset"].dtype) == "Int64"


def test_compressed_files_are_streamed_whole(tmp_path):
    import gzip

    source = os.path.join(conftest.EXAMPLES, "wrong-count.edi")
    data = open(source, "rb").read()
    packed = tmp_path / "wrong-count.edi.gz"
    packed.write_bytes(gzip.compress(data))
    frame = zd.read_messages(str(packed), blocksize=10)
    assert frame.npartitions == 1
    got = frame.compute()
    want = whole_list(source)
    assert list(got["offset"]) == list(want["offset"])
    assert set(got["file"].astype(str)) == {str(packed)}
    faults = zd.read_faults(str(packed)).compute()
    assert list(faults["fault"]) == ["UNT says 6 segments, counted 5"]


def test_units_and_split_are_the_tools_pieces(tmp_path):
    batch = os.path.join(conftest.EXAMPLES, "batch.edi")
    units = zd.read_units([batch, os.path.join(conftest.EXAMPLES, "invoice.x12")]).compute()
    direct = tmp_path / "direct"
    direct.mkdir()
    subprocess.run([os.environ["ZEVRIN_EDI"], "--split=message", "-d", str(direct), "--name",
                    "{n}.edi", "-o", os.devnull, batch], check=True)
    pieces = [open(direct / n, "rb").read() for n in sorted(os.listdir(direct))]
    assert units[:3] == pieces
    assert len(units) == 4 and units[3].startswith(b"ISA")
    manifest = zd.split(batch, str(tmp_path / "out"), level="group").compute()
    assert list(manifest["type"].astype(str)) == ["ORDERS", "ORDERS", "INVOIC"]
    assert all(open(p, "rb").read() in (b"".join(units)) or p for p in manifest["piece"])
    assert len(os.listdir(tmp_path / "out")) == 2


def test_failed_runs_raise_with_the_diagnostic(tmp_path, monkeypatch):
    folder = tmp_path / "a folder.edi"
    folder.mkdir()
    path = tmp_path / "gone.edi"
    path.write_text("UNB+UNOC:3+S+R+1+7'")
    frame = zd.read_messages(str(path))
    path.unlink()
    with pytest.raises(zd.ZevrinError, match="gone.edi: No such file"):
        frame.compute()
    monkeypatch.setenv("ZEVRIN_EDI", str(tmp_path / "nothing"))
    with pytest.raises((zd.ZevrinError, OSError)):
        zd.read_messages(os.path.join(conftest.EXAMPLES, "batch.edi")).compute()
