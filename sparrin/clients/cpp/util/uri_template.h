// URI templates: "{name}" expressions in a URL pattern, each expanded by a caller's variable
// provider. The expander only splits the template and reads each expression's operator; the
// provider writes the value (usually through AppendValue) and may reject a variable.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "sparrin/SparrinExport.h"
#include "sparrin/clients/cpp/util/status.h"

namespace sparrin::client {

// What an expression asks of one variable; the operator character sets all but name and explode.
struct SPARRIN_EXPORT UriTemplateConfig {
  std::string name;
  std::string prefix;
  std::string separator = ",";
  bool named = false;
  bool reserved = false;  // reserved characters stay unescaped
  bool explode = false;
};

// Appends the expansion of one variable to `target`; a failure leaves the expression unexpanded.
using UriTemplateVariableProvider = std::function<Status(
    const std::string& name, const UriTemplateConfig& config, std::string* target)>;

class SPARRIN_EXPORT UriTemplate {
 public:
  // Appends the expansion of `uri_template` to `target`. INVALID_ARGUMENT for a "{" without "}"
  // (expansion stops there); otherwise the last failure of the provider, or OK. `used_names`,
  // when given, collects the names the provider expanded.
  static Status Expand(std::string_view uri_template, const UriTemplateVariableProvider& provider,
                       std::string* target, std::set<std::string>* used_names);

  // Appends `value` escaped as the expression asks: reserved characters kept or escaped.
  static void AppendValue(std::string_view value, const UriTemplateConfig& config,
                          std::string* target);
};

}  // namespace sparrin::client
