// Chooses the system's time-zone file and loads it.
//
// Order: the zone named by the first line of /etc/timezone; else
// /etc/localtime; else /usr/lib/zoneinfo/localtime; else the name
// "localtime". A name that does not begin with "/" is looked up under TZDIR,
// or under /usr/share/zoneinfo when TZDIR is unset or empty. TZ is not read.
// The paths are parameters so that tests can point them at fixtures.
#pragma once

#include <optional>
#include <string>

#include "framework/rtl/time/tzif.h"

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
// zone file.
ZoneRules LoadZone(const ZoneSources& sources);

}  // namespace velk::rtl
