// Chooses the system's time-zone file and loads it.
//
// Order: the zone named by the first line of /etc/timezone; else
// /etc/localtime; else /usr/lib/zoneinfo/localtime; else the name
// "localtime". A name that does not begin with "/" is looked up under TZDIR,
// or under /usr/share/zoneinfo when TZDIR is unset or empty. TZ is not read.
// The paths are parameters so that tests can point them at fixtures.
//
// One exception to the order: /etc/localtime is what the C library and
// every other program read, and what `timedatectl set-timezone` changes,
// leaving /etc/timezone as it was. So where /etc/localtime is a valid zone
// file and the zone that /etc/timezone names, as installed under
// /usr/share/zoneinfo, differs from it byte for byte, /etc/timezone is
// stale and /etc/localtime is used; likewise where the named zone cannot be
// loaded. Where they agree, the named zone is loaded (under TZDIR, when set).
#pragma once

#include <optional>
#include <string>

#include "velk/rtl/time/tzif.h"

namespace velk::rtl {

struct ZoneSources {
  std::string timezone_file = "/etc/timezone";
  std::string localtime = "/etc/localtime";
  std::string lib_localtime = "/usr/lib/zoneinfo/localtime";
  std::string default_dir = "/usr/share/zoneinfo";
  std::optional<std::string> tzdir;  // the value of TZDIR, if set
};

// The fixed paths, with TZDIR taken from the environment.
ZoneSources SystemZoneSources();

// The path of the zone file that the order above chooses.
std::string LocateZoneFile(const ZoneSources& sources);

// The rules of the chosen file; UTC when it cannot be read or is not a valid
// zone file. *note (when given) is left empty when the order above chose the
// zone, and otherwise says in one line what was used instead of what, and
// why: /etc/localtime for a stale /etc/timezone, or UTC, naming the file
// and the reason, such as "Time zone: /etc/timezone names Nowhere, but
// /usr/share/zoneinfo/Nowhere cannot be read (No such file or directory);
// UTC is used".
ZoneRules LoadZone(const ZoneSources& sources, std::string* note = nullptr);

}  // namespace velk::rtl
