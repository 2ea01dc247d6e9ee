"""Stores that receive a table chunk by chunk: netCDF-4 and zarr.

The store is laid out completely before the first chunk is computed:
dimensions, coordinates, every variable (filled with NaN), the attributes,
and a variable `chunk_complete` with one flag per chunk. The layout is
written under a temporary name (NAME.partial) and renamed into place only
when complete, so a store that exists is always a whole layout; a partial
one left by a killed run is removed by the next. A chunk's data is
written and flushed first, its flag afterwards, so a run stopped anywhere
leaves at worst one chunk written without its flag, and that chunk is
computed again when the run is resumed. Only the process that called
`table` writes; workers return their arrays to it.

netCDF variables are stored contiguously and their space is allocated
(and filled) by the layout, so every value has a fixed place in the file,
the file's bytes do not depend on the order in which the chunks arrived,
and writing a chunk never needs more disk: a full disk stops the layout,
which leaves nothing behind. A zarr store uses the table's chunks as its
own, so each chunk of each variable is one object written once, whole
(to a temporary file renamed into place), compressed by byte shuffling
and Zstandard on one thread: the compressed bytes depend on the data
alone, so two runs give the same bytes.
"""
import errno
import json
import os
import shutil
from contextlib import contextmanager
from dataclasses import dataclass
from typing import Dict, List, Tuple

import math

import numpy as np

FLAGS = "chunk_complete"
REQUEST_ATTR = "quenlite_table_request"
_FLAG_ATTRS = {"long_name": "1 where this chunk of the table has been written completely", "units": "1"}


@dataclass(frozen=True)
class Variable:
    """A data variable: its dimensions, numpy dtype and CF attributes."""

    name: str
    dims: Tuple[str, ...]
    dtype: str
    attrs: Dict[str, str]


@dataclass(frozen=True)
class Layout:
    """Everything a store needs before the first chunk: coordinates
    (name, values, attrs) in dimension order, variables, global
    attributes, the chunk shape of the grid axes and the number of chunks."""

    coords: List[tuple]
    variables: List[Variable]
    attrs: Dict[str, object]
    block: Tuple[int, ...]
    nchunks: int
    request: str

    def shape(self, dims):
        sizes = {name: len(values) for name, values, _ in self.coords}
        return tuple(sizes[d] for d in dims)

    def variable_bytes(self):
        """Bytes of every variable and coordinate, uncompressed."""
        sizes = {name: len(values) for name, values, _ in self.coords}
        return table_bytes(self.variables, sizes, self.nchunks)

    def storage_chunks(self, dims):
        """The table's chunk along the grid axes, whole along angle and moment."""
        block = dict(zip((c[0] for c in self.coords), self.block))
        return tuple(block.get(d, n) for d, n in zip(dims, self.shape(dims)))


def table_bytes(variables, sizes, nchunks):
    """Bytes of the variables, their coordinates and the chunk flags,
    uncompressed, from the length of each dimension alone."""
    total = 8 * sum(sizes.values()) + nchunks
    for var in variables:
        total += math.prod(sizes[d] for d in var.dims) * np.dtype(var.dtype).itemsize
    return total


def kind_of(path):
    """'zarr' for a path ending in .zarr, 'netcdf' for .nc or .nc4."""
    p = os.fspath(path).rstrip("/")
    if p.endswith(".zarr"):
        return "zarr"
    if p.endswith((".nc", ".nc4")):
        return "netcdf"
    raise ValueError(f"store {os.fspath(path)!r}: name it NAME.nc (netCDF-4) or NAME.zarr (zarr)")


def open_store(path, layout):
    """The store at path, created from layout or, if it exists, checked to
    hold the same table (same grid, chunks, settings) and reopened."""
    path = os.fspath(path)
    _check_writable(path)
    store = ZarrStore if kind_of(path) == "zarr" else NetcdfStore
    if not os.path.exists(path):
        _lay_out(store, path, layout)
    return store(path, layout)


def partial_path(path):
    """Where a store is laid out before it is renamed into place."""
    return os.fspath(path).rstrip("/") + ".partial"


def _lay_out(store, path, layout):
    partial = partial_path(path)
    _remove(partial)  # left by a run killed during its layout
    try:
        with translate_errors(path):
            store.lay_out(partial, layout)
        os.rename(partial, path)
    except BaseException:
        _remove(partial)
        raise


def _remove(path):
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path, ignore_errors=True)
    elif os.path.lexists(path):
        try:
            os.remove(path)
        except OSError:
            pass


def free_bytes(path):
    """Bytes available to this process on the filesystem that holds path
    (or would hold it), None where that cannot be told."""
    directory = os.path.dirname(os.path.abspath(os.fspath(path).rstrip("/"))) or "."
    try:
        s = os.statvfs(directory)
    except (OSError, AttributeError):
        return None
    if s.f_blocks == 0:  # a filesystem without blocks (/proc, say) tells nothing
        return None
    return s.f_bavail * s.f_frsize


# Below this much free space a write that failed without saying why (the
# netCDF library reports only "HDF error") is taken for a full disk.
_NEARLY_FULL = 1 << 20


@contextmanager
def translate_errors(path):
    """Failures of the store libraries as OSError with a plain message
    and the path as text: ENOSPC for a full disk, whether the library
    said so or only failed while the disk was full."""
    name = os.fspath(path)
    try:
        yield
    except OSError as err:
        if err.errno == errno.ENOSPC or _disk_full(name):
            raise no_space(name) from None
        if isinstance(err.filename, bytes) or err.filename is None:
            raise type(err)(err.errno, err.strerror or str(err), name) from None
        raise
    except (RuntimeError, KeyError) as err:
        # netCDF4 raises RuntimeError for an HDF5 failure, zarr's directory
        # store KeyError when it cannot make a directory.
        if _disk_full(name):
            raise no_space(name) from None
        raise OSError(errno.EIO, f"the store could not be written ({err})", name) from None


def _disk_full(path):
    free = free_bytes(path)
    return free is not None and free < _NEARLY_FULL


def no_space(path, needed=None, at_least=False):
    """ENOSPC for the store at path: before anything is written, when the
    table needs more than is free (needed, in bytes, or at least that
    much), or during a run."""
    free = free_bytes(path)
    if needed is None:
        text = "no space left on device; the same call resumes the table once there is room"
    else:
        text = f"the table needs {'at least ' if at_least else ''}{size_text(needed)} on disk and "
        text += "the disk is full" if free is None else f"{size_text(free)} are free there"
        text += "; nothing was written"
    return OSError(errno.ENOSPC, text, os.fspath(path))


def size_text(n):
    """A byte count for people: 1.5 GB, 320 kB."""
    for unit, scale in (("TB", 1e12), ("GB", 1e9), ("MB", 1e6), ("kB", 1e3)):
        if n >= scale:
            return f"{n / scale:.3g} {unit}"
    return f"{int(n)} bytes"


def _check_writable(path):
    parent = os.path.dirname(os.path.abspath(path.rstrip("/"))) or "."
    if not os.path.isdir(parent):
        raise FileNotFoundError(errno.ENOENT, f"the directory {parent} does not exist", path)
    target = path if os.path.exists(path) else parent
    if not os.access(target, os.W_OK):
        raise PermissionError(errno.EACCES, "permission denied", path)


def _mismatch(path, found):
    if found is None:
        return FileExistsError(f"{path} exists and is not a quenlite table; remove it or choose another path")
    return FileExistsError(f"{path} holds a different table (other grid, chunks or settings); "
                           "remove it or choose another path")


def _attr_value(v):
    if isinstance(v, (bool, np.bool_)):
        return int(v)
    return v


class _ChunkStore:
    """What both stores share: the flags of the chunks written, and the
    writing of a chunk, its data flushed before its flag. A store gives
    _arrays(), its variables by name, and may flush in _flush()."""

    def done(self, number):
        return bool(self._flags[number])

    def write(self, number, slices, arrays):
        with translate_errors(self.path):
            target = self._arrays()
            for var in self.layout.variables:
                a = arrays[var.name]
                # The chunk's slices of the grid axes, whole along angle and moment.
                target[var.name][slices + (slice(None),) * (a.ndim - len(slices))] = a
            self._flush()
            target[FLAGS][number] = 1
            self._flush()
        self._flags[number] = True

    def status_counts(self, numbers, slices):
        """{status: points} of the points not computed in the chunks
        `numbers`, read one chunk at a time."""
        from ._table_exec import status_counts
        counts = {}
        status = self._arrays()["status"]
        for n in numbers:
            status_counts(status[slices(n)], counts)
        return counts

    def _flush(self):
        pass


class NetcdfStore(_ChunkStore):
    """A netCDF-4 file written through netCDF4-python."""

    def __init__(self, path, layout):
        import netCDF4
        self.path, self.layout = path, layout
        self._ds = None
        try:
            with netCDF4.Dataset(path, "r") as existing:
                found = getattr(existing, REQUEST_ATTR, None)
        except OSError as err:
            raise _mismatch(path, None) from err
        if found != layout.request:
            raise _mismatch(path, found)
        try:
            self._ds = netCDF4.Dataset(path, "a")
        except OSError as err:
            raise OSError(err.errno, f"cannot reopen {path} for writing (is a Dataset read from it still open? "
                          f"close it first): {err.strerror or err}", path) from None
        self._flags = self._ds[FLAGS][:].astype(bool)

    @staticmethod
    def lay_out(path, layout):
        import netCDF4
        with netCDF4.Dataset(path, "w", format="NETCDF4") as ds:
            for name, values, attrs in layout.coords:
                ds.createDimension(name, len(values))
                v = ds.createVariable(name, values.dtype, (name,), contiguous=True)
                v.setncatts(attrs)
                v[:] = values
            ds.createDimension("chunk", layout.nchunks)
            for var in layout.variables:
                fill = np.array(np.nan, dtype=var.dtype) if np.dtype(var.dtype).kind == "f" else False
                v = ds.createVariable(var.name, var.dtype, var.dims, contiguous=True, fill_value=fill)
                v.setncatts(var.attrs)
                # The disk the table needs is taken now. A float variable's
                # first write allocates it whole and fills it with NaN; an
                # integer one has no fill value (xarray would read the
                # value as missing) and gets its zeros written out, or its
                # blocks would stay unallocated holes until the chunks come.
                if var.dtype.startswith("float"):
                    v[(0,) * len(var.dims)] = fill
                else:
                    _write_zeros(v, layout.shape(var.dims), var.dtype)
            flags = ds.createVariable(FLAGS, "u1", ("chunk",), contiguous=True, fill_value=False)
            flags.setncatts(_FLAG_ATTRS)
            flags[:] = np.zeros(layout.nchunks, dtype=np.uint8)
            ds.setncatts({k: _attr_value(v) for k, v in layout.attrs.items()})
            ds.setncattr(REQUEST_ATTR, layout.request)

    def _arrays(self):
        return self._ds

    def _flush(self):
        self._ds.sync()

    def close(self, quiet=False):
        """Closes the file; quiet: whatever closing raises is dropped."""
        ds, self._ds = self._ds, None
        if ds is None:
            return
        try:
            with translate_errors(self.path):
                ds.close()
        except OSError:
            if not quiet:
                raise

    def dataset(self):
        import xarray as xr
        self.close()
        return xr.open_dataset(self.path, engine="netcdf4", drop_variables=[FLAGS])


def _write_zeros(v, shape, dtype, most=1 << 22):
    """Zeros into the whole of v, in slabs of at most `most` values (one
    slab of whole trailing axes, stepped along the first axis it splits)."""
    k = len(shape)
    while k > 0 and math.prod(shape[k - 1:]) <= most:
        k -= 1
    if k == 0:
        v[...] = np.zeros(shape, dtype=dtype)
        return
    inner = shape[k:]
    step = max(1, most // math.prod(inner))
    for lead in np.ndindex(*shape[:k - 1]):
        for start in range(0, shape[k - 1], step):
            stop = min(start + step, shape[k - 1])
            v[lead + (slice(start, stop),)] = np.zeros((stop - start,) + inner, dtype=dtype)


class ZarrStore(_ChunkStore):
    """A zarr (version 2) directory store, in the layout xarray reads."""

    def __init__(self, path, layout):
        import zarr
        self.path, self.layout = path, layout
        try:
            self._group = zarr.open_group(path, mode="r+")
        except Exception as err:  # zarr raises several kinds for a foreign directory
            raise _mismatch(path, None) from err
        found = self._group.attrs.get(REQUEST_ATTR)
        if found != layout.request:
            raise _mismatch(path, found)
        self._flags = self._group[FLAGS][:].astype(bool)

    @staticmethod
    def lay_out(path, layout):
        import zarr
        g = zarr.open_group(path, mode="w")

        def array(name, dims, attrs, **kw):
            a = g.create_dataset(name, compressor=_compressor(), filters=[_shuffle(kw["dtype"])], **kw)
            a.attrs.update({**attrs, "_ARRAY_DIMENSIONS": list(dims)})
            return a

        for name, values, attrs in layout.coords:
            array(name, (name,), attrs, data=values, dtype=values.dtype, chunks=(len(values),))
        for var in layout.variables:
            fill = np.nan if np.dtype(var.dtype).kind == "f" else None
            array(var.name, var.dims, var.attrs, shape=layout.shape(var.dims), dtype=var.dtype,
                  chunks=layout.storage_chunks(var.dims), fill_value=fill)
        array(FLAGS, ("chunk",), _FLAG_ATTRS, data=np.zeros(layout.nchunks, dtype=np.uint8), dtype=np.uint8,
              chunks=(layout.nchunks,))
        g.attrs.update({k: _attr_value(v) for k, v in layout.attrs.items()})
        g.attrs[REQUEST_ATTR] = layout.request
        zarr.consolidate_metadata(g.store)

    def _arrays(self):
        return self._group

    def close(self, quiet=False):
        pass

    def dataset(self):
        import xarray as xr
        return xr.open_dataset(self.path, engine="zarr", consolidated=True, chunks=None,
                               drop_variables=[FLAGS])


def _compressor():
    # Zstandard compresses on the calling thread, so its output is a
    # function of the input bytes; threaded Blosc, zarr's default, splits
    # the work differently from run to run and its bytes differ.
    from numcodecs import Zstd
    return Zstd(level=1)


def _shuffle(dtype):
    # Grouping the bytes of each value by significance lets the
    # compressor find the slowly varying exponents: 0.75 of the raw size
    # for the float32 efficiencies against 0.93 without.
    from numcodecs import Shuffle
    return Shuffle(elementsize=np.dtype(dtype).itemsize)


def request_text(obj):
    """A canonical text of a table's request, compared on resumption."""
    return json.dumps(obj, sort_keys=True, separators=(",", ":"))
