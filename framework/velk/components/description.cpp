#include "velk/components/description.h"

#include <charconv>
#include <span>

#include "velk/components/published.h"
#include "velk/rtl/letter_case.h"

namespace velk::components {

// NOLINTBEGIN(bugprone-reserved-identifier): the linker's names for the section bounds.
extern "C" {
extern const StoredDescription __start_velk_descriptions[] __attribute__((weak));
extern const StoredDescription __stop_velk_descriptions[] __attribute__((weak));
}
// NOLINTEND(bugprone-reserved-identifier)

using rtl::SameText;
using rtl::UpperCase;

namespace {

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool IsIdentifier(std::string_view text) {
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (text.empty() || !letter(text.front())) return false;
  for (char c : text) {
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

std::string Quoted(std::string_view text) { return '"' + std::string(text) + '"'; }

class Reader {
 public:
  Reader(TComponent& root, std::string_view text) : root_(root), rest_(text) {}

  void Apply() {
    Line first;
    if (!Next(first)) Fail(0, "it is empty");
    auto [path, value] = Statement(first);
    if (!SameText(path, "name") || !IsIdentifier(value)) {
      Fail(first.number, "it must begin with \"name = <identifier>\"");
    }
    root_.SetName(std::string(value));
    ApplyStatements(root_, Closer::kEndOfText);
  }

 private:
  struct Line {
    std::string_view text;
    int number = 0;
  };
  enum class Closer { kEndOfText, kItemEnd, kCollectionEnd };

  bool Next(Line& line) {
    while (!rest_.empty()) {
      const auto end = rest_.find('\n');
      const std::string_view raw = rest_.substr(0, end);
      rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end + 1);
      ++number_;
      line = {Trim(raw), number_};
      if (!line.text.empty() && !line.text.starts_with('#')) return true;
    }
    return false;
  }

  std::pair<std::string_view, std::string_view> Statement(const Line& line) {
    const auto equals = line.text.find('=');
    if (equals == std::string_view::npos) Fail(line.number, "expected \"<property> = <value>\"");
    return {Trim(line.text.substr(0, equals)), Trim(line.text.substr(equals + 1))};
  }

  void ApplyStatements(TPersistent& target, Closer closer) {
    Line line;
    while (Next(line)) {
      if (closer == Closer::kItemEnd && line.text == "end") return;
      auto [path, value] = Statement(line);
      Assign(target, path, value, line.number);
    }
    if (closer != Closer::kEndOfText) Fail(number_, "the text ends inside a collection");
  }

  void ApplyCollection(TCollection& collection) {
    Line line;
    while (Next(line)) {
      if (line.text == ")") return;
      if (line.text != "item") Fail(line.number, "expected \"item\" or \")\" in a collection");
      ApplyStatements(collection.AddItem(), Closer::kItemEnd);
    }
    Fail(number_, "the text ends inside a collection");
  }

  void Assign(TPersistent& target, std::string_view path, std::string_view value, int line) {
    TPersistent* object = &target;
    for (;;) {
      const auto dot = path.find('.');
      const std::string_view name = path.substr(0, dot);
      const PropertyInfo* property = object->Class().FindProperty(name);
      if (property == nullptr) Fail(line, "unknown property " + Quoted(name));
      if (dot == std::string_view::npos) return AssignValue(*object, *property, value, line);
      if (property->kind != PropertyKind::kObject) Fail(line, "property " + Quoted(name) + " has no parts");
      object = &property->part(*object);
      path = path.substr(dot + 1);
    }
  }

  void AssignValue(TPersistent& object, const PropertyInfo& property, std::string_view value, int line) {
    const std::string name = Quoted(property.name);
    StoredValue stored;
    switch (property.kind) {
      case PropertyKind::kBoolean:
        if (value != "true" && value != "false") Fail(line, name + " takes true or false");
        stored.integer = value == "true" ? 1 : 0;
        break;
      case PropertyKind::kInteger: {
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), stored.integer);
        if (error != std::errc() || end != value.data() + value.size() || value.empty()) {
          Fail(line, name + " takes an integer");
        }
        if (stored.integer < property.min || stored.integer > property.max) {
          Fail(line, "value " + std::string(value) + " is out of range for " + name);
        }
        break;
      }
      case PropertyKind::kString:
        stored.text = Unquote(value, name, line);
        break;
      case PropertyKind::kEnum:
        stored.integer = Ordinal(property, value, line);
        break;
      case PropertyKind::kSet:
        stored.integer = SetBits(property, value, line);
        break;
      case PropertyKind::kEvent:
        return BindEvent(object, property, value, line);
      case PropertyKind::kCollection: {
        auto& collection = static_cast<TCollection&>(property.part(object));
        if (value == "()") return;
        if (value != "(") Fail(line, name + " takes a collection: \"(\" or \"()\"");
        return ApplyCollection(collection);
      }
      case PropertyKind::kObject:
        Fail(line, name + " is an object; set its parts as " + std::string(property.name) + ".<part>");
    }
    property.set(object, stored);
  }

  std::string Unquote(std::string_view value, const std::string& name, int line) {
    if (value.size() < 2 || !value.starts_with('"') || !value.ends_with('"')) Fail(line, name + " takes a string");
    std::string text;
    for (std::size_t i = 1; i + 1 < value.size(); ++i) {
      char c = value[i];
      if (c == '"') Fail(line, "unescaped quote in the string for " + name);
      if (c == '\\') {
        if (i + 2 >= value.size() || (value[i + 1] != '"' && value[i + 1] != '\\')) {
          Fail(line, "bad escape in the string for " + name);
        }
        c = value[++i];
      }
      text += c;
    }
    return text;
  }

  std::int64_t Ordinal(const PropertyInfo& property, std::string_view identifier, int line) {
    for (std::size_t i = 0; i < property.names.size(); ++i) {
      if (SameText(property.names[i], identifier)) return static_cast<std::int64_t>(i);
    }
    Fail(line, Quoted(identifier) + " is not a value of " + Quoted(property.name));
  }

  std::int64_t SetBits(const PropertyInfo& property, std::string_view value, int line) {
    if (value.size() < 2 || !value.starts_with('[') || !value.ends_with(']')) {
      Fail(line, Quoted(property.name) + " takes a set: [a, b]");
    }
    std::int64_t bits = 0;
    std::string_view rest = Trim(value.substr(1, value.size() - 2));
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      const std::string_view element = Trim(rest.substr(0, comma));
      bits |= std::int64_t{1} << Ordinal(property, element, line);
      if (comma == std::string_view::npos) break;
      rest = rest.substr(comma + 1);
      if (Trim(rest).empty()) Fail(line, "a set element is missing after \",\"");
    }
    return bits;
  }

  void BindEvent(TPersistent& object, const PropertyInfo& property, std::string_view method_name, int line) {
    if (!IsIdentifier(method_name)) Fail(line, Quoted(property.name) + " takes the name of a method");
    const MethodInfo* method = root_.Class().FindMethod(method_name);
    if (method == nullptr) Fail(line, "unknown method " + Quoted(method_name));
    if (method->signature != property.signature) {
      Fail(line, "method " + Quoted(method_name) + " does not fit event " + Quoted(property.name));
    }
    property.bind(object, root_, method->handler);
  }

  [[noreturn]] void Fail(int line, const std::string& what) {
    std::string message = "Invalid stored description of class " + std::string(root_.Class().name);
    if (line > 0) message += ", line " + std::to_string(line);
    rtl::Raise<EDescriptionError>(message + ": " + what);
  }

  TComponent& root_;
  std::string_view rest_;
  int number_ = 0;
};

}  // namespace

const StoredDescription* FindStoredDescription(std::string_view upper_name) noexcept {
  if (__start_velk_descriptions == nullptr) return nullptr;
  for (const StoredDescription& entry : std::span(__start_velk_descriptions, __stop_velk_descriptions)) {
    if (entry.name == upper_name) return &entry;
  }
  return nullptr;
}

void ApplyDescription(TComponent& component, std::string_view text) { Reader(component, text).Apply(); }

void InitComponent(TComponent& component) {
  const std::string_view class_name = component.Class().name;
  const StoredDescription* entry = FindStoredDescription(UpperCase(class_name));
  if (entry == nullptr) {
    rtl::Raise<EDescriptionError>("Failed to initialize component class \"" + std::string(class_name) +
                                  "\": no stored description found");
  }
  ApplyDescription(component, entry->text);
}

}  // namespace velk::components
