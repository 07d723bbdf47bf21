// Finding stored descriptions and applying them to components.
//
// The format, one statement a line (blank lines and lines starting with "#"
// are skipped, indentation is free):
//
//   name = Worker1                  the component name; always first
//   Width = 193                     integer, checked against the property
//   OldCreateOrder = false          boolean: true or false
//   DisplayName = "TWorker1"        string; \" and \\ escape
//   StartType = stBoot              identifier of an enumeration
//   Options = [doAllowStop, doAllowPause]    set of identifiers
//   OnStart = DataModuleStart       event: a published method of the component
//   WinBindings.WaitHint = 0        a property of a nested object
//   Dependencies = ()               empty collection
//   DaemonDefs = (                  collection, item by item
//     item
//       Name = "TWorker1"
//     end
//   )
//
// Statements are applied in the order they stand. Any fault (syntax, an
// unknown property or method, a value of the wrong kind or out of range)
// stops the reader with EDescriptionError naming the class, the line and the
// fault; the caller then discards the component, so a partly applied one is
// never used.
#pragma once

#include <string>
#include <string_view>

#include "velk/components/component.h"
#include "velk/components/stored_description.h"
#include "velk/rtl/exception.h"

namespace velk::components {

class EDescriptionError : public rtl::Exception {
 public:
  explicit EDescriptionError(std::string message) : Exception("EDescriptionError", std::move(message)) {}
};

// The description named upper_name in the program image; null when absent.
const StoredDescription* FindStoredDescription(std::string_view upper_name) noexcept;

// Applies text, the description of component's class, to component.
void ApplyDescription(TComponent& component, std::string_view text);

// Applies the stored description of component's class, found by the class
// name in upper case. Throws EDescriptionError("Failed to initialize
// component class ...") when there is none.
void InitComponent(TComponent& component);

}  // namespace velk::components
