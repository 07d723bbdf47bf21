/*
 * Collects pointers to class descriptions, then uses them to create the mapper and to resolve the
 * class names in its definitions. Registration comes first: CreateMapper needs the mapper class,
 * and BindDefinitions finds only daemon classes already added. The descriptions are not copied, so
 * they must outlive the registry.
 */
#include "velk/daemons/registry.h"

#include "velk/components/creation.h"
#include "velk/components/published.h"
#include "velk/daemons/daemon.h"
#include "velk/rtl/letter_case.h"

namespace velk::daemons {

void DaemonRegistry::RegisterDaemonClass(const ClassInfo& daemon_class) {
  if (!daemon_class.InheritsFrom(TCustomDaemon::StaticClass()) || daemon_class.create_new == nullptr) {
    rtl::Raise<EDaemon>("Not a daemon class: " + std::string(daemon_class.name));
  }
  daemon_classes_.push_back(&daemon_class);
}

void DaemonRegistry::RegisterDaemonMapper(const ClassInfo& mapper_class) {
  // Tested before the class itself, so any second call gets this message, even one that repeats
  // the same class.
  if (mapper_class_ != nullptr) {
    rtl::Raise<EDaemon>("Not changing daemon mapper class " + std::string(mapper_class_->name) + " with " +
                        std::string(mapper_class.name) + ": Only 1 mapper allowed.");
  }
  if (!mapper_class.InheritsFrom(TDaemonMapper::StaticClass()) || mapper_class.create_new == nullptr) {
    rtl::Raise<EDaemon>("Not a daemon mapper class: " + std::string(mapper_class.name));
  }
  mapper_class_ = &mapper_class;
}

const ClassInfo* DaemonRegistry::FindDaemonClass(std::string_view name) const noexcept {
  // In order of registration: of two classes whose names differ only in case, the first is found.
  for (const ClassInfo* daemon_class : daemon_classes_) {
    if (rtl::SameText(daemon_class->name, name)) return daemon_class;
  }
  return nullptr;
}

components::Owned<TDaemonMapper> DaemonRegistry::CreateMapper() const {
  if (mapper_class_ == nullptr) rtl::Raise<EDaemon>("No daemon mapper class registered.");
  return components::CreateComponent<TDaemonMapper>(*mapper_class_);
}

void DaemonRegistry::BindDefinitions(TDaemonDefs& definitions) const {
  for (auto it = definitions.begin(); it != definitions.end(); ++it) {
    TDaemonDef& definition = *it;
    // Comparing with the earlier definitions only meets each pair once, and the message carries
    // the later one's spelling. A throw leaves the definitions before it bound.
    for (auto earlier = definitions.begin(); earlier != it; ++earlier) {
      if (rtl::SameText(earlier->Name(), definition.Name())) {
        rtl::Raise<EDaemon>("Duplicate daemon name: " + definition.Name());
      }
    }
    const ClassInfo* daemon_class = FindDaemonClass(definition.DaemonClassName());
    if (daemon_class == nullptr) rtl::Raise<EDaemon>("Unknown daemon class name: " + definition.DaemonClassName());
    definition.BindDaemonClass(*daemon_class);
  }
}

DaemonRegistry& Daemons() {
  // Built on the first call, so modules can register during static initialisation whatever order
  // they run in.
  static DaemonRegistry registry;
  return registry;
}

void RegisterDaemonClass(const ClassInfo& daemon_class) { Daemons().RegisterDaemonClass(daemon_class); }

void RegisterDaemonMapper(const ClassInfo& mapper_class) { Daemons().RegisterDaemonMapper(mapper_class); }

}  // namespace velk::daemons
