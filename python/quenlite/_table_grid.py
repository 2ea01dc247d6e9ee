"""The grid of a lookup table and its cutting into chunks.

A table is the outer product of a few one-dimensional axes. It is cut into
regular blocks (every block the same shape, the last one along an axis
possibly shorter), numbered in row-major order over the block grid. A
block's number and its slices depend only on the axes and the block shape,
never on the executor, so a store written by one run can be finished by
another.
"""
import math
from dataclasses import dataclass
from typing import Tuple

import numpy as np


@dataclass(frozen=True)
class Axis:
    """One grid axis: a name, float64 values, CF units and a long name."""

    name: str
    values: np.ndarray
    units: str
    long_name: str

    def __len__(self):
        return len(self.values)


def axis(name, values, units, long_name, *, positive=True):
    """An Axis from a scalar or 1-D array-like, checked: finite, distinct,
    and (when positive) greater than zero."""
    v = np.atleast_1d(np.asarray(values, dtype=np.float64))
    if v.ndim != 1 or v.size == 0:
        raise ValueError(f"{name}: give a number or a one-dimensional list of numbers")
    if not np.all(np.isfinite(v)):
        raise ValueError(f"{name}: every value must be finite")
    if positive and np.any(v <= 0):
        raise ValueError(f"{name}: every value must be greater than zero")
    if len(np.unique(v)) != v.size:
        raise ValueError(f"{name}: the values must be distinct")
    v = v.copy()
    v.setflags(write=False)
    return Axis(name, v, units, long_name)


def block_shape(shape, chunks, default_points, names):
    """The shape of one chunk.

    chunks: None (about default_points grid points per chunk), an int (at
    most that many grid points per chunk), or a dict {axis name: length}
    (axes not named are taken whole). An int fills whole trailing axes
    first, then as much of the next axis as fits, so a chunk is one
    contiguous run of the row-major grid.
    """
    if chunks is None:
        chunks = default_points
    if isinstance(chunks, dict):
        unknown = set(chunks) - set(names)
        if unknown:
            raise ValueError(f"chunks: no axis named {', '.join(sorted(unknown))} (axes: {', '.join(names)})")
        block = []
        for name, n in zip(names, shape):
            size = chunks.get(name, n)
            if isinstance(size, bool) or not isinstance(size, (int, np.integer)) or size < 1:
                raise ValueError(f"chunks[{name!r}] must be a positive whole number, not {size!r}")
            block.append(min(int(size), n))
        return tuple(block)
    if isinstance(chunks, bool) or not isinstance(chunks, (int, np.integer)) or chunks < 1:
        raise ValueError(f"chunks must be a positive whole number of grid points or a dict, not {chunks!r}")
    block = [1] * len(shape)
    room = int(chunks)
    for i in reversed(range(len(shape))):
        block[i] = max(1, min(shape[i], room))
        if block[i] < shape[i]:
            break
        room //= shape[i]
    return tuple(block)


@dataclass(frozen=True)
class ChunkGrid:
    """The regular blocks of a grid of `shape`, each `block` long."""

    shape: Tuple[int, ...]
    block: Tuple[int, ...]

    @property
    def counts(self):
        """Number of blocks along each axis."""
        return tuple(math.ceil(n / b) for n, b in zip(self.shape, self.block))

    def __len__(self):
        return math.prod(self.counts)

    def slices(self, number):
        """The slices of block `number` (row-major over the block grid)."""
        index = np.unravel_index(number, self.counts)
        return tuple(slice(int(i) * b, min((int(i) + 1) * b, n)) for i, b, n in zip(index, self.block, self.shape))

    def __iter__(self):
        return iter(range(len(self)))

    def points(self, number):
        """Grid points in block `number`."""
        return math.prod(s.stop - s.start for s in self.slices(number))

