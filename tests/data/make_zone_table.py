#!/usr/bin/env python3
"""Writes zone_table.tsv: local times of UTC instants, computed by Python's
zoneinfo from the zone files in zoneinfo/, as an independent reference for
the C++ conversion. Rerun after replacing a zone file.

The files are Debian's (tzdata 2025b); those under zoneinfo/slim/ were made
from the same source with `zic -b slim -d out /usr/share/zoneinfo/tzdata.zi`.
The years after 2037 come from each file's footer rule."""
import datetime as dt
import os
import zoneinfo

HERE = os.path.dirname(os.path.abspath(__file__))
ZONES = ["Europe/Berlin", "America/New_York", "Australia/Sydney", "Asia/Kolkata", "Europe/Dublin", "America/Santiago",
         "America/Nuuk", "Australia/Lord_Howe", "slim/Europe/Berlin", "slim/Europe/Dublin", "slim/America/Santiago",
         "slim/America/Nuuk", "slim/Australia/Lord_Howe", "slim/America/New_York"]
YEARS = (1995, 2014, 2024, 2030, 2038, 2100, 2399)
UTC = dt.timezone.utc


def instants(zone):
    """Each second around every offset change in a few years, and noon on the 1st of each month."""
    found = []
    for year in YEARS:
        t = dt.datetime(year, 1, 1, tzinfo=UTC)
        end = dt.datetime(year + 1, 1, 1, tzinfo=UTC)
        previous = t.astimezone(zone).utcoffset()
        while t < end:
            step = t + dt.timedelta(hours=1)
            offset = step.astimezone(zone).utcoffset()
            if offset != previous:
                # Find the exact second of the change, then take its neighbours.
                lo, hi = t, step
                while hi - lo > dt.timedelta(seconds=1):
                    mid = lo + (hi - lo) / 2
                    mid = mid.replace(microsecond=0)
                    if mid.astimezone(zone).utcoffset() == previous:
                        lo = mid
                    else:
                        hi = mid
                for delta in (-1001, -1, 0, 999, 1000):
                    found.append(hi + dt.timedelta(milliseconds=delta))
                previous = offset
            t = step
        for month in range(1, 13):
            found.append(dt.datetime(year, month, 1, 12, 0, 0, 250000, tzinfo=UTC))
    return found


with open(os.path.join(HERE, "zone_table.tsv"), "w") as out:
    out.write("# zone\tutc_ms\tlocal yyyy-mm-dd hh:nn:ss.zzz\n")
    for name in ZONES:
        with open(os.path.join(HERE, "zoneinfo", name), "rb") as f:
            zone = zoneinfo.ZoneInfo.from_file(f, key=name)
        for instant in instants(zone):
            ms = int(instant.timestamp() * 1000)
            local = instant.astimezone(zone)
            out.write("%s\t%d\t%s.%03d\n" % (name, ms, local.strftime("%Y-%m-%d %H:%M:%S"), local.microsecond // 1000))
