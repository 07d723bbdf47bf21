#include "framework/rtl/time/zone_lookup.h"

#include <cstdlib>

#include "framework/rtl/file.h"

namespace velk::rtl {

namespace {

constexpr std::size_t kZoneNameLimit = 255;
// Zone files that zic writes take a few KiB; a valid file can take far more
// (one of 30,000 transitions takes 350 KiB). 16 MiB is beyond any file a
// host would ship and still a bound on what start-up reads, into a buffer
// that grows only as the file needs. A longer file is cut short here, and
// the reader then rejects it as claiming more than it holds.
constexpr std::size_t kZoneFileLimit = std::size_t{16} << 20;

std::string ZoneName(const ZoneSources& sources) {
  if (auto first = ReadFilePrefix(sources.timezone_file.c_str(), kZoneNameLimit)) {
    return first->substr(0, first->find('\n'));
  }
  if (FileExists(sources.localtime.c_str())) return sources.localtime;
  if (FileExists(sources.lib_localtime.c_str())) return sources.lib_localtime;
  return "localtime";
}

}  // namespace

ZoneSources SystemZoneSources() {
  ZoneSources sources;
  if (const char* tzdir = std::getenv("TZDIR")) sources.tzdir = tzdir;
  return sources;
}

std::string LocateZoneFile(const ZoneSources& sources) {
  std::string name = ZoneName(sources);
  if (name.starts_with('/')) return name;
  const std::string& dir = sources.tzdir && !sources.tzdir->empty() ? *sources.tzdir : sources.default_dir;
  return dir + '/' + name;
}

ZoneRules LoadZone(const ZoneSources& sources) {
  const std::string path = LocateZoneFile(sources);
  if (auto bytes = ReadFilePrefix(path.c_str(), kZoneFileLimit)) {
    if (auto rules = ParseTzif(*bytes)) return std::move(*rules);
  }
  return ZoneRules();
}

}  // namespace velk::rtl
