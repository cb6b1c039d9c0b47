"""How the suite's cell dump writes a number, for the scripts that make its peer tables."""


def dump_number(v):
    """Integral values below 1e15 without a fraction, else the shortest %g form that reads back as
    the same double."""
    if v == int(v) and -1e15 < v < 1e15:
        return "%.0f" % v if v != 0 else "0"
    for p in range(1, 18):
        s = "%.*g" % (p, v)
        if float(s) == v:
            return s
    return s
