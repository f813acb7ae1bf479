"""The package from this tree, against the zevrin-edi of $ZEVRIN_EDI, else the release
build's build/zevrin-edi."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "python"))

if not os.environ.get("ZEVRIN_EDI"):
    built = os.path.join(ROOT, "build", "zevrin-edi")
    if not os.path.exists(built):
        raise RuntimeError("no zevrin-edi: build the release preset or set ZEVRIN_EDI")
    os.environ["ZEVRIN_EDI"] = built

EXAMPLES = os.path.join(ROOT, "examples")
SAMPLES = os.environ.get("ZEVRIN_SAMPLES") or os.path.join(ROOT, "..", "shared", "samples")
