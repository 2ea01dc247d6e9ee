"""The library's published limits. Whether one request is accepted is
decided by the library alone, through the status codes of the batch
library; these constants are for reading, not for repeating its tests."""

MAX_ANGLES = 20000  # nang: angles from 0 to 90 degrees, 2 ... MAX_ANGLES
MAX_TABLE = 3000    # terms of the logarithmic-derivative table, about |m| x + 15
MIN_SIZE = 1e-6     # smallest size parameter x
MIN_INDEX = 1e-6    # smallest |m|
