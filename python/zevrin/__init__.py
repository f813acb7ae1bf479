"""zevrin: EDIFACT and X12 interchanges read exactly, in parallel.

zevrin.dask reads them on a Dask cluster through the zevrin-edi executable, which must be
on each worker's PATH (or named by the ZEVRIN_EDI environment variable).
"""

__version__ = "1.0.0"
