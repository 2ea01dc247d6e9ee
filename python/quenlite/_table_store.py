"""Stores that receive a table chunk by chunk: netCDF-4 and zarr.

The store is laid out completely before the first chunk is computed:
dimensions, coordinates, every variable (filled with NaN), the attributes,
and a variable `chunk_complete` with one flag per chunk. A chunk's data is
written and flushed first, its flag afterwards, so a run stopped anywhere
leaves at worst one chunk written without its flag, and that chunk is
computed again when the run is resumed. Only the process that called
`table` writes; workers return their arrays to it.

netCDF variables are stored contiguously, so every value has a fixed place
in the file and the file's bytes do not depend on the order in which the
chunks arrived. A zarr store uses the table's chunks as its own, so each
chunk of each variable is one object written once, whole.
"""
import json
import os
from dataclasses import dataclass
from typing import Dict, List, Tuple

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

    def storage_chunks(self, dims):
        """The table's chunk along the grid axes, whole along angle and moment."""
        block = dict(zip((c[0] for c in self.coords), self.block))
        return tuple(block.get(d, n) for d, n in zip(dims, self.shape(dims)))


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
    if kind_of(path) == "zarr":
        return ZarrStore(path, layout)
    return NetcdfStore(path, layout)


def _check_writable(path):
    parent = os.path.dirname(os.path.abspath(path.rstrip("/"))) or "."
    if not os.path.isdir(parent):
        raise FileNotFoundError(f"cannot write the table to {path}: the directory {parent} does not exist")
    target = path if os.path.exists(path) else parent
    if not os.access(target, os.W_OK):
        raise PermissionError(f"cannot write the table to {path}: permission denied")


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
        target = self._arrays()
        for var in self.layout.variables:
            a = arrays[var.name]
            # The chunk's slices of the grid axes, whole along angle and moment.
            target[var.name][slices + (slice(None),) * (a.ndim - len(slices))] = a
        self._flush()
        target[FLAGS][number] = 1
        self._flush()
        self._flags[number] = True

    def _flush(self):
        pass


class NetcdfStore(_ChunkStore):
    """A netCDF-4 file written through netCDF4-python."""

    def __init__(self, path, layout):
        import netCDF4
        self.path, self.layout = path, layout
        if os.path.exists(path):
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
                raise OSError(f"cannot reopen {path} for writing (is a Dataset read from it still open? "
                              "close it first): " + str(err)) from err
        else:
            self._ds = netCDF4.Dataset(path, "w", format="NETCDF4")
            self._create()
        self._flags = self._ds[FLAGS][:].astype(bool)

    def _create(self):
        ds, layout = self._ds, self.layout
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
        flags = ds.createVariable(FLAGS, "u1", ("chunk",), contiguous=True, fill_value=False)
        flags.setncatts(_FLAG_ATTRS)
        flags[:] = np.zeros(layout.nchunks, dtype=np.uint8)
        ds.setncatts({k: _attr_value(v) for k, v in layout.attrs.items()})
        ds.setncattr(REQUEST_ATTR, layout.request)
        ds.sync()

    def _arrays(self):
        return self._ds

    def _flush(self):
        self._ds.sync()

    def close(self):
        if self._ds is not None:
            self._ds.close()
            self._ds = None

    def dataset(self):
        import xarray as xr
        self.close()
        return xr.open_dataset(self.path, engine="netcdf4", drop_variables=[FLAGS])


class ZarrStore(_ChunkStore):
    """A zarr (version 2) directory store, in the layout xarray reads."""

    def __init__(self, path, layout):
        import zarr
        self.path, self.layout = path, layout
        if os.path.exists(path):
            try:
                self._group = zarr.open_group(path, mode="r+")
            except Exception as err:  # zarr raises several kinds for a foreign directory
                raise _mismatch(path, None) from err
            found = self._group.attrs.get(REQUEST_ATTR)
            if found != layout.request:
                raise _mismatch(path, found)
        else:
            self._group = zarr.open_group(path, mode="w")
            self._create()
        self._flags = self._group[FLAGS][:].astype(bool)

    def _create(self):
        import zarr
        g, layout = self._group, self.layout
        for name, values, attrs in layout.coords:
            a = g.create_dataset(name, data=values, chunks=(len(values),))
            a.attrs.update({**attrs, "_ARRAY_DIMENSIONS": [name]})
        for var in layout.variables:
            fill = np.nan if np.dtype(var.dtype).kind == "f" else None
            a = g.create_dataset(var.name, shape=layout.shape(var.dims), dtype=var.dtype,
                                 chunks=layout.storage_chunks(var.dims), fill_value=fill)
            a.attrs.update({**var.attrs, "_ARRAY_DIMENSIONS": list(var.dims)})
        flags = g.create_dataset(FLAGS, data=np.zeros(layout.nchunks, dtype=np.uint8),
                                 chunks=(layout.nchunks,))
        flags.attrs.update({**_FLAG_ATTRS, "_ARRAY_DIMENSIONS": ["chunk"]})
        g.attrs.update({k: _attr_value(v) for k, v in layout.attrs.items()})
        g.attrs[REQUEST_ATTR] = layout.request
        zarr.consolidate_metadata(g.store)

    def _arrays(self):
        return self._group

    def close(self):
        pass

    def dataset(self):
        import xarray as xr
        return xr.open_dataset(self.path, engine="zarr", consolidated=True, chunks=None,
                               drop_variables=[FLAGS])


def request_text(obj):
    """A canonical text of a table's request, compared on resumption."""
    return json.dumps(obj, sort_keys=True, separators=(",", ":"))
