#include "velk/rtl/time/zone_lookup.h"

#include <cerrno>
#include <cstdlib>

#include "velk/rtl/file.h"
#include "velk/rtl/system_error.h"

namespace velk::rtl {

namespace {

constexpr std::size_t kZoneNameLimit = 255;
// Zone files that zic writes take a few KiB; a valid file can take far more
// (one of 30,000 transitions takes 350 KiB). 16 MiB is beyond any file a
// host would ship and still a bound on what start-up reads, into a buffer
// that grows only as the file needs. A longer file is cut short here, and
// the reader then rejects it as claiming more than it holds.
constexpr std::size_t kZoneFileLimit = std::size_t{16} << 20;

std::optional<std::string> TimezoneName(const ZoneSources& sources) {
  Result<std::string> first = ReadFilePrefix(sources.timezone_file.c_str(), kZoneNameLimit);
  if (!first.Ok()) return std::nullopt;
  first->resize(first->find('\n') == std::string::npos ? first->size() : first->find('\n'));
  return std::move(first).Value();
}

// The zone's name: timezone_name, when /etc/timezone gave one.
std::string ZoneName(const ZoneSources& sources, const std::optional<std::string>& timezone_name) {
  if (timezone_name) return *timezone_name;
  if (FileExists(sources.localtime.c_str())) return sources.localtime;
  if (FileExists(sources.lib_localtime.c_str())) return sources.lib_localtime;
  return "localtime";
}

std::string PathUnder(const std::string& dir, const std::string& name) {
  return name.starts_with('/') ? name : dir + '/' + name;
}

std::string LookedUp(const ZoneSources& sources, const std::string& name) {
  return PathUnder(sources.tzdir && !sources.tzdir->empty() ? *sources.tzdir : sources.default_dir, name);
}

// A zone file read and parsed, or why it could not be.
struct ZoneFile {
  std::string bytes;
  std::optional<ZoneRules> rules;
  std::string problem;  // " cannot be read (...)" or " is not ..."
};

ZoneFile ReadZoneFile(const std::string& path) {
  ZoneFile file;
  if (Result<std::string> bytes = ReadFilePrefix(path.c_str(), kZoneFileLimit); bytes.Ok()) {
    file.bytes = std::move(bytes).Value();
    file.rules = ParseTzif(file.bytes);
    if (!file.rules) file.problem = " is not a valid zone file";
  } else {
    file.problem =
        bytes.Errno() == EINVAL ? " is not a regular file" : " cannot be read (" + SysErrorMessage(bytes.Errno()) + ")";
  }
  return file;
}

ZoneRules Chosen(ZoneFile& file, std::string* note, std::string text) {
  if (note != nullptr) *note = std::move(text);
  return file.rules ? std::move(*file.rules) : ZoneRules();
}

}  // namespace

ZoneSources SystemZoneSources() {
  ZoneSources sources;
  if (const char* tzdir = std::getenv("TZDIR")) sources.tzdir = tzdir;
  return sources;
}

std::string LocateZoneFile(const ZoneSources& sources) {
  return LookedUp(sources, ZoneName(sources, TimezoneName(sources)));
}

ZoneRules LoadZone(const ZoneSources& sources, std::string* note) {
  if (note != nullptr) note->clear();
  const std::optional<std::string> name = TimezoneName(sources);
  const std::string path = LookedUp(sources, ZoneName(sources, name));
  if (!name) {
    ZoneFile file = ReadZoneFile(path);
    if (file.rules) return std::move(*file.rules);
    return Chosen(file, note, "Time zone: " + path + file.problem + "; UTC is used");
  }
  ZoneFile local;
  if (FileExists(sources.localtime.c_str())) local = ReadZoneFile(sources.localtime);
  const std::string installed = PathUnder(sources.default_dir, *name);
  std::optional<ZoneFile> named;
  if (local.rules) {
    ZoneFile file = ReadZoneFile(installed);
    if (file.rules && file.bytes != local.bytes) {
      return Chosen(local, note,
                    "Time zone: " + sources.timezone_file + " names " + *name + ", whose zone data differ from " +
                        sources.localtime + "; " + sources.localtime + " is used");
    }
    if (installed == path) named = std::move(file);  // read once where TZDIR is unset
  }
  if (!named) named = ReadZoneFile(path);
  if (named->rules) return std::move(*named->rules);
  const std::string used = local.rules ? sources.localtime : "UTC";
  return Chosen(local, note,
                "Time zone: " + sources.timezone_file + " names " + *name + ", but " + path + named->problem + "; " +
                    used + " is used");
}

}  // namespace velk::rtl
