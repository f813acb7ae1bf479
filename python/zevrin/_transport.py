"""How the package reaches zevrin-edi: the executable, run once per partition.

Everything that knows about processes, command lines and the tool's output formats is
here; zevrin.dask plans partitions and calls these functions only, so that another
transport (a C API) can take this module's place without its users noticing.
"""

import io
import os
import re
import shutil
import subprocess
import tempfile

import pandas as pd

# The columns of --list, typed; categories where values repeat from row to row.
CATEGORIES = ["file", "syntax", "sender", "recipient", "interchange", "group", "type", "version"]
MESSAGE_DTYPES = {
    "file": "category",
    "offset": "int64",
    "length": "int64",
    "syntax": "category",
    "sender": "category",
    "recipient": "category",
    "interchange": "category",
    "group": "category",
    "type": "category",
    "version": "category",
    "reference": "object",
    "segments": "int64",
    "test": "bool",
    "fault": "object",
    "interchange_offset": "Int64",
    "group_offset": "Int64",
}
# A split's manifest: the piece first, then --list's columns without the two offsets.
MANIFEST_DTYPES = {"piece": "object"}
MANIFEST_DTYPES.update(
    {k: v for k, v in MESSAGE_DTYPES.items() if k not in ("interchange_offset", "group_offset")}
)
FAULT_DTYPES = {"file": "category", "offset": "Int64", "fault": "object"}

_ESCAPE = re.compile(r"\\(x[0-9A-F]{2}|[tnr\\])")
_OFFSET = re.compile(r"^offset (\d+): (.*)$")
_AT_OFFSET = re.compile(r"at offset (\d+)$")


class ZevrinError(RuntimeError):
    """A run of zevrin-edi that failed (status 2 or 3), with the tool's diagnostic."""


class Source:
    """What one run reads of one file: a local path read in place, or bytes streamed
    through standard input (a remote or compressed file, read whole). start and end
    bound a range of a local file (end None: to its end)."""

    def __init__(self, url, local=None, start=None, end=None, opener=None):
        self.url = url
        self.local = local
        self.start = start
        self.end = end
        self.opener = opener  # a callable giving a binary file object, for streamed ones

    def __repr__(self):
        return "Source(%r, %r, %r)" % (self.url, self.start, self.end)


def executable():
    """The zevrin-edi to run: $ZEVRIN_EDI, else the one on PATH."""
    path = os.environ.get("ZEVRIN_EDI") or shutil.which("zevrin-edi")
    if not path:
        raise ZevrinError("zevrin-edi not found: install it on PATH or set ZEVRIN_EDI")
    return path


def _run(args, sources, stdin_source=None, cwd=None):
    """Runs the tool on the local sources (or one streamed source); returns (status,
    stdout bytes, stderr text). Status 1 is data; 2 and 3 raise."""
    command = [executable()] + args
    if stdin_source is not None:
        command.append("-")
    else:
        if len(sources) == 1 and sources[0].start is not None:
            end = "" if sources[0].end is None else str(sources[0].end)
            command += ["--range", "%d:%s" % (sources[0].start, end)]
        command += ["--"] + [s.local for s in sources]
    if stdin_source is None:
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd)
    else:
        with stdin_source.opener() as f:
            proc = subprocess.Popen(
                command,
                stdin=subprocess.PIPE,
                stdout=subprocess.PIPE,
                stderr=subprocess.PIPE,
                cwd=cwd,
            )
            # The tool writes while it reads: a thread-free feed through communicate.
            done_out, done_err = proc.communicate(f.read())
            done = subprocess.CompletedProcess(command, proc.returncode, done_out, done_err)
    err = done.stderr.decode("utf-8", "replace")
    if done.returncode not in (0, 1):
        raise ZevrinError(err.strip() or "zevrin-edi ended with status %d" % done.returncode)
    return done.returncode, done.stdout, err


def _unescape(text):
    if "\\" not in text:
        return text
    return _ESCAPE.sub(
        lambda m: chr(int(m.group(1)[1:], 16)) if m.group(1)[0] == "x" else
        {"t": "\t", "n": "\n", "r": "\r", "\\": "\\"}[m.group(1)],
        text,
    )


def _table(tsv, dtypes):
    """The TSV the tool wrote, typed by the C parser itself; values unescaped only in the
    columns that hold a backslash, which few rows do."""
    given = {k: ("int64" if v == "bool" else v) for k, v in dtypes.items()}
    frame = pd.read_csv(
        io.BytesIO(tsv),
        sep="\t",
        quoting=3,  # csv.QUOTE_NONE: quotes are data
        dtype=given,
        keep_default_na=False,
        na_values={"interchange_offset": [""], "group_offset": [""]},
        encoding="utf-8",
        encoding_errors="surrogateescape",  # bytes that are not UTF-8 stay as they were
    )
    for name, dtype in dtypes.items():
        if dtype == "bool":
            frame[name] = frame[name].astype(bool)
    if b"\\" not in tsv:
        return frame
    for name, dtype in dtypes.items():
        if dtype == "category":
            column = frame[name]
            if any("\\" in c for c in column.cat.categories):
                frame[name] = column.cat.rename_categories(
                    [_unescape(c) for c in column.cat.categories])
        elif dtype == "object":
            column = frame[name]
            if column.str.contains("\\", regex=False).any():
                frame[name] = column.map(_unescape)
    return frame


def _named(frame, source, column="file"):
    """Rows of a streamed file carry its URL, not '-'."""
    if source is not None and len(frame):
        frame[column] = pd.Categorical([source.url] * len(frame))
    return frame


def _options(unwrap=False, types=None):
    args = []
    if unwrap:
        args.append("--unwrap")
    if types:
        args += ["--type", ",".join(types) if not isinstance(types, str) else types]
    return args


def messages(sources, unwrap=False, types=None):
    """--list of the sources (several whole local files, one range of one, or one
    streamed file) as a DataFrame of MESSAGE_DTYPES."""
    streamed = sources[0] if sources[0].local is None else None
    _, out, _ = _run(["--list=tsv"] + _options(unwrap, types), sources, streamed)
    return _named(_table(out, MESSAGE_DTYPES), streamed)


def faults(sources, unwrap=False):
    """--check of the sources: file, offset and fault, one row per diagnostic."""
    streamed = sources[0] if sources[0].local is None else None
    _, _, err = _run(["--check"] + _options(unwrap), sources, streamed)
    names = {("-" if streamed else s.local): s.url for s in sources}
    rows = []
    for line in err.splitlines():
        if not line.startswith("zevrin-edi: "):
            continue
        rest = line[len("zevrin-edi: "):]
        for name in sorted(names, key=len, reverse=True):
            shown = "standard input" if name == "-" else name
            if rest.startswith(shown + ": "):
                text = rest[len(shown) + 2:]
                m = _OFFSET.match(text)
                if m:
                    rows.append((names[name], int(m.group(1)), m.group(2)))
                else:
                    at = _AT_OFFSET.search(text)
                    rows.append((names[name], int(at.group(1)) if at else None, text))
                break
    frame = pd.DataFrame(rows, columns=["file", "offset", "fault"])
    return frame.astype(FAULT_DTYPES)


def _pieces(source, level, unwrap, types, max_bytes, directory, prefix):
    args = ["--split=" + level, "-d", directory, "--name", prefix + "{n}.edi"]
    args += _options(unwrap, types)
    if max_bytes:
        args += ["--max-bytes", str(int(max_bytes))]
    streamed = source if source.local is None else None
    _, out, _ = _run(args, [source], streamed)
    manifest = _table(out, MANIFEST_DTYPES)
    return _named(manifest, streamed)


def units(source, level="message", unwrap=False, types=None):
    """The pieces --split writes for the source, in order, each as bytes."""
    with tempfile.TemporaryDirectory(prefix="zevrin-units-") as directory:
        _pieces(source, level, unwrap, types, None, directory, "")
        names = sorted(os.listdir(directory), key=lambda n: int(n.split(".")[0]))
        out = []
        for name in names:
            with open(os.path.join(directory, name), "rb") as f:
                out.append(f.read())
        return out


def split(source, directory, prefix, level="message", unwrap=False, types=None, max_bytes=None):
    """--split of the source into a local folder; the manifest as a DataFrame."""
    return _pieces(source, level, unwrap, types, max_bytes, directory, prefix)
