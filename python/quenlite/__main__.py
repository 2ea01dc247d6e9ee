"""Command line: quenlite --x 1 --m 1.5+0.01j --nang 91 (or python3 -m quenlite).

The first argument chooses the tool: "population" integrates over a size
distribution, "table" builds a lookup table, and any other command line
describes a single sphere or a sweep over sizes.
"""
import sys
from typing import Optional, Sequence


def main(argv: Optional[Sequence[str]] = None) -> int:
    from ._cli_common import set_invocation
    if argv is None:
        # Usage lines name the command as it was started.
        set_invocation(sys.argv[0])
    args = list(sys.argv[1:] if argv is None else argv)
    # Each tool is imported only when chosen, so that one tool's optional
    # dependencies never slow or break another.
    if args and args[0] == "population":
        from ._cli_population import main as tool
        return tool(args[1:])
    if args and args[0] == "table":
        from ._cli_table import main as tool
        return tool(args[1:])
    from ._cli_sphere import main as tool
    return tool(args)


if __name__ == "__main__":
    sys.exit(main())
