"""A quick look at a lookup table: one quantity over two of its axes."""
import numpy as np


def _evenly_logarithmic(values):
    v = np.asarray(values, dtype=np.float64)
    if v.size < 3 or np.any(v <= 0):
        return False
    ratios = v[1:] / v[:-1]
    return bool(np.all(np.abs(ratios / ratios[0] - 1.0) < 1e-6) and abs(ratios[0] - 1.0) > 1e-6)


def _label(coord):
    units = coord.attrs.get("units", "")
    name = coord.attrs.get("long_name", coord.name)
    return f"{name} ({units})" if units not in ("", "1") else name


def plot_table(ds, quantity="qext", x=None, y=None, *, ax=None, log_color=None, **selection):
    """Draw `quantity` of a table over the axes `x` and `y`.

    Parameters
    ----------
    ds : xarray.Dataset
        A table made by quenlite.table.
    quantity : str
        A data variable, e.g. "qext", "ssa", "g", "F11".
    x, y : str, optional
        The dimensions to draw against; by default the quantity's last
        dimension and its first.
    ax : matplotlib Axes, optional
        Where to draw; a new figure when None.
    log_color : bool, optional
        Logarithmic colour scale; by default for a positive quantity
        spanning more than two decades.
    **selection
        A value for any other dimension (the nearest grid value is used);
        a dimension not named is held at its first value. The values held
        fixed are shown in the title.

    Returns
    -------
    matplotlib.axes.Axes
    """
    import matplotlib.colors
    import matplotlib.pyplot as plt
    if quantity not in ds.data_vars:
        raise ValueError(f"the table has no variable {quantity!r} (it has {', '.join(ds.data_vars)})")
    da = ds[quantity]
    dims = list(da.dims)
    if len(dims) < 2:
        raise ValueError(f"{quantity} has fewer than two dimensions to draw")
    x = dims[-1] if x is None else x
    y = dims[0] if y is None else y
    for name in (x, y):
        if name not in dims:
            raise ValueError(f"{quantity} has no dimension {name!r} (it has {', '.join(dims)})")
    if x == y:
        raise ValueError("x and y must be two different dimensions")
    unknown = set(selection) - set(dims)
    if unknown:
        raise ValueError(f"{quantity} has no dimension {', '.join(sorted(unknown))}")
    fixed = {}
    for d in dims:
        if d in (x, y):
            continue
        if d in selection:
            fixed[d] = da[d].sel({d: selection[d]}, method="nearest").item()
        else:
            fixed[d] = da[d].values[0].item()
    sheet = da.sel(fixed).transpose(y, x).values.astype(np.float64)
    if ax is None:
        _, ax = plt.subplots(figsize=(7, 4.5))
    finite = sheet[np.isfinite(sheet)]
    if log_color is None:
        log_color = finite.size > 0 and finite.min() > 0 and finite.max() > 100 * finite.min()
    norm = matplotlib.colors.LogNorm() if log_color else None
    mesh = ax.pcolormesh(ds[x].values, ds[y].values, sheet, shading="nearest", norm=norm, cmap="viridis")
    if _evenly_logarithmic(ds[x].values):
        ax.set_xscale("log")
    if _evenly_logarithmic(ds[y].values):
        ax.set_yscale("log")
    ax.set_xlabel(_label(ds[x]))
    ax.set_ylabel(_label(ds[y]))
    bar = ax.figure.colorbar(mesh, ax=ax)
    bar.set_label(_label(da))
    held = ", ".join(f"{d} = {v:g}" for d, v in fixed.items())
    ax.set_title(f"{quantity}" + (f" at {held}" if held else ""), fontsize=10)
    return ax
