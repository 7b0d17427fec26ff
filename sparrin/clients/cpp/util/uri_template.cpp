/*
 * Expands "{...}" expressions by copying the literal text between them and calling the provider
 * for each one. ConfigForExpression turns the text inside the braces into a config, which Expand
 * hands to the provider; the provider usually comes back through AppendValue to write the escaped
 * value.
 */
#include "sparrin/clients/cpp/util/uri_template.h"

#include "sparrin/clients/cpp/util/escaping.h"

namespace sparrin::client {
namespace {

// Reads the operator character at the front of `expression`, removing it when it is one.
UriTemplateConfig ConfigForExpression(std::string expression) {
  UriTemplateConfig config;
  // The "*" is taken off the end before the operator is read, so "{/v*}" yields the operator "/",
  // the name "v" and explode.
  if (!expression.empty() && expression.back() == '*') {
    config.explode = true;
    expression.pop_back();
  }
  char op = expression.empty() ? '\0' : expression.front();
  bool is_operator = true;
  switch (op) {
    case '+':
      config.reserved = true;
      break;
    case '#':
      config.prefix = "#";
      config.reserved = true;
      break;
    case '.':
      config.prefix = config.separator = ".";
      break;
    case '/':
      config.prefix = config.separator = "/";
      break;
    case ';':
      config.prefix = config.separator = ";";
      config.named = true;
      break;
    case '?':
      config.prefix = "?";
      config.separator = "&";
      config.named = true;
      break;
    case '&':
      config.prefix = config.separator = "&";
      config.named = true;
      break;
    // Any other first character belongs to the name, so the whole expression is kept.
    default:
      is_operator = false;
      break;
  }
  config.name = is_operator ? expression.substr(1) : std::move(expression);
  return config;
}

}  // namespace

Status UriTemplate::Expand(std::string_view uri_template,
                           const UriTemplateVariableProvider& provider, std::string* target,
                           std::set<std::string>* used_names) {
  Status result;
  size_t position = 0;
  for (;;) {
    size_t open = uri_template.find('{', position);
    if (open == std::string_view::npos) {
      target->append(uri_template.substr(position));
      return result;
    }
    target->append(uri_template.substr(position, open - position));
    size_t close = uri_template.find('}', open + 1);
    // Ends at once and replaces an earlier provider failure; what was already appended stays in
    // the target.
    if (close == std::string_view::npos) {
      return Status(INVALID_ARGUMENT, "Malformed variable near " + std::to_string(open) + " " +
                                          std::string(uri_template));
    }
    UriTemplateConfig config =
        ConfigForExpression(std::string(uri_template.substr(open + 1, close - open - 1)));
    // The prefix and separator are only passed along in the config. Neither Expand nor AppendValue
    // writes them, so that is up to the provider.
    Status status = provider(config.name, config, target);
    if (!status.ok()) {
      result = status;
      // Puts the expression back with its braces. Nothing is rolled back, so a provider should
      // reject a variable before it appends to the target.
      target->append(uri_template.substr(open, close - open + 1));
    } else if (used_names != nullptr) {
      used_names->insert(config.name);
    }
    // Continues in the template, not in the output, so braces inside an expanded value are never
    // expanded again.
    position = close + 1;
  }
}

void UriTemplate::AppendValue(std::string_view value, const UriTemplateConfig& config,
                              std::string* target) {
  target->append(config.reserved ? EscapeReserved(value) : EscapeForUrl(value));
}

}  // namespace sparrin::client
