// The daemon classes and the one mapper class that a program registers
// during module initialisation, and the binding of definitions to classes.
#pragma once

#include "velk/rtl/config.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "velk/components/component.h"
#include "velk/daemons/daemon_def.h"
#include "velk/rtl/exception.h"

namespace velk::daemons {

// A failure of the daemon framework itself.
class EDaemon : public rtl::Exception {
 public:
  explicit EDaemon(std::string message) : Exception("EDaemon", std::move(message)) {}
};

class DaemonRegistry {
 public:
  // Adds a class derived from TCustomDaemon under its class name.
  void RegisterDaemonClass(const ClassInfo& daemon_class);
  // Records the one mapper class; a second call throws EDaemon("Not changing
  // daemon mapper class ... Only 1 mapper allowed.").
  void RegisterDaemonMapper(const ClassInfo& mapper_class);

  // The daemon class registered under name, ignoring letter case; null if none.
  const ClassInfo* FindDaemonClass(std::string_view name) const noexcept;

  // Creates the mapper with its stored description applied. Throws EDaemon
  // when no mapper class is registered, EComponentError when its factory
  // makes no TDaemonMapper of that class, EDescriptionError when its
  // description is missing or faulty.
  components::Owned<TDaemonMapper> CreateMapper() const;

  // Binds every definition to the daemon class its DaemonClassName names.
  // Throws EDaemon on a duplicate definition name or an unknown class name.
  void BindDefinitions(TDaemonDefs& definitions) const;

 private:
  std::vector<const ClassInfo*> daemon_classes_;
  const ClassInfo* mapper_class_ = nullptr;
};

// The process's registry, which the functions below fill.
DaemonRegistry& Daemons();

void RegisterDaemonClass(const ClassInfo& daemon_class);
void RegisterDaemonMapper(const ClassInfo& mapper_class);

}  // namespace velk::daemons
