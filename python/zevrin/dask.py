"""zevrin-edi on a Dask cluster: exact partitions of EDIFACT and X12 files.

The conventions are those of dask.dataframe.read_csv and dask.bag.read_text: urlpath is a
path, a glob or a list of them, local or remote through fsspec (storage_options);
blocksize cuts a local file larger than it into byte ranges, each read by
``zevrin-edi --range`` as the whole file would be (None: whole files); small files are
batched, many per run; a compressed or remote file is streamed whole through one run.
Fault status 1 is data; a failed run (status 2 or 3) raises zevrin.dask.ZevrinError
with the tool's diagnostic.
"""

import os

import dask.bag as db
import dask.dataframe as dd
import pandas as pd
from dask.utils import parse_bytes
from fsspec.core import get_fs_token_paths
from fsspec.utils import infer_compression

from zevrin import _transport
from zevrin._transport import ZevrinError  # noqa: F401  (part of the API)

# Files per run when batching small ones: enough to spread a process start over many files,
# few enough for any command line.
AUTO_FILES = 256


def _sources(urlpath, blocksize, storage_options, files_per_partition):
    """The partitions: each a list of _transport.Source, one run each."""
    fs, _, paths = get_fs_token_paths(urlpath, mode="rb", storage_options=storage_options or {})
    if not paths:
        raise FileNotFoundError("no file matches %r" % (urlpath,))
    block = parse_bytes(blocksize) if isinstance(blocksize, str) else blocksize
    local = "file" in (fs.protocol if isinstance(fs.protocol, (tuple, list)) else (fs.protocol,))
    parts, batch, batch_bytes = [], [], 0
    per = AUTO_FILES if files_per_partition in (None, "auto") else int(files_per_partition)

    def close_batch():
        nonlocal batch, batch_bytes
        if batch:
            parts.append(batch)
        batch, batch_bytes = [], 0

    for path in paths:
        url = fs.unstrip_protocol(path) if not local else path
        compression = infer_compression(path)
        if not local or compression is not None:
            opener = _opener(fs, path, compression)
            close_batch()
            parts.append([_transport.Source(url, opener=opener)])
            continue
        size = fs.size(path)
        if block is not None and size > block:
            close_batch()
            for start in range(0, size, block):
                end = start + block if start + block < size else None
                parts.append([_transport.Source(url, local=path, start=start, end=end)])
            continue
        if len(batch) >= per or (block is not None and batch and batch_bytes + size > block):
            close_batch()
        batch.append(_transport.Source(url, local=path))
        batch_bytes += size
    close_batch()
    return parts


class _opener:
    """Opens a remote or compressed file for a worker: picklable, unlike an open file."""

    def __init__(self, fs, path, compression):
        self.fs, self.path, self.compression = fs, path, compression

    def __call__(self):
        import fsspec

        f = self.fs.open(self.path, "rb")
        if self.compression:
            return fsspec.core.compr[self.compression](f, mode="rb")
        return f


def _with_path(frame, sources, column):
    if column:
        names = {s.local or "-": s.url for s in sources}
        frame[column] = pd.Categorical(
            [names.get(f, f) for f in frame["file"].astype(str)] if len(frame) else []
        )
    return frame


def _meta(dtypes, path_column):
    meta = pd.DataFrame({k: pd.Series([], dtype=v) for k, v in dtypes.items()})
    if path_column:
        meta[path_column] = pd.Series([], dtype="category")
    return meta


def _path_column(include_path_column):
    if include_path_column is True:
        return "path"
    return include_path_column or None


def _frame(urlpath, blocksize, files_per_partition, storage_options, include_path_column,
           read, dtypes):
    """A DataFrame of one run of read per partition."""
    parts = _sources(urlpath, blocksize, storage_options, files_per_partition)
    column = _path_column(include_path_column)

    def load(sources):
        return _with_path(read(sources), sources, column)

    return dd.from_map(load, parts, meta=_meta(dtypes, column), enforce_metadata=False)


def read_messages(
    urlpath,
    blocksize="256 MiB",
    files_per_partition="auto",
    unwrap=False,
    types=None,
    storage_options=None,
    include_path_column=False,
):
    """One row per message, the columns of ``zevrin-edi --list``, typed."""
    return _frame(urlpath, blocksize, files_per_partition, storage_options, include_path_column,
                  lambda s: _transport.messages(s, unwrap=unwrap, types=types),
                  _transport.MESSAGE_DTYPES)


def read_faults(
    urlpath,
    blocksize="256 MiB",
    files_per_partition="auto",
    unwrap=False,
    storage_options=None,
    include_path_column=False,
):
    """``zevrin-edi --check`` as a DataFrame: file, offset, fault."""
    return _frame(urlpath, blocksize, files_per_partition, storage_options, include_path_column,
                  lambda s: _transport.faults(s, unwrap=unwrap), _transport.FAULT_DTYPES)


def read_units(
    urlpath,
    level="message",
    unwrap=False,
    types=None,
    storage_options=None,
):
    """A Bag of standalone interchanges, as ``zevrin-edi --split=LEVEL`` writes them, in
    file order. Each file is one partition (a range of a file is not split yet)."""
    parts = _sources(urlpath, None, storage_options, 1)
    bag = db.from_sequence([p[0] for p in parts], npartitions=max(len(parts), 1))
    return bag.map_partitions(
        lambda sources: [
            u for s in sources for u in _transport.units(s, level=level, unwrap=unwrap, types=types)
        ]
    )


def split(
    urlpath,
    outpath,
    level="message",
    max_bytes=None,
    unwrap=False,
    types=None,
    storage_options=None,
):
    """The pieces of ``zevrin-edi --split=LEVEL``, written by the workers into the folder
    outpath (local to them, or shared), named ``part-P-N.edi`` for partition P and piece N;
    the manifest as a DataFrame, lazy: computing it writes the pieces."""
    parts = _sources(urlpath, None, storage_options, 1)
    if isinstance(max_bytes, str):
        max_bytes = parse_bytes(max_bytes)
    items = [(k, p[0]) for k, p in enumerate(parts)]

    def load(item):
        k, source = item
        os.makedirs(outpath, exist_ok=True)
        return _transport.split(
            source,
            outpath,
            "part-%06d-" % k,
            level=level,
            unwrap=unwrap,
            types=types,
            max_bytes=max_bytes,
        )

    return dd.from_map(load, items, meta=_meta(_transport.MANIFEST_DTYPES, None),
                       enforce_metadata=False)


__all__ = ["read_messages", "read_faults", "read_units", "split", "ZevrinError"]
