/*
 * Stores what describes a graph variable and joins it into one declaration line on request.
 */
#include "effects-framework/common/composer/Variable.h"

#include <utility>

namespace plimo::composer {
namespace {

const char* precisionWord(int32_t precision) {
  switch (precision) {
    case 1:
      return "lowp";
    case 2:
      return "mediump";
    case 3:
      return "highp";
    default:
      // Null means that no precision word is written; 0 and numbers above 3 end here.
      return nullptr;
  }
}

}  // namespace

Variable::Variable(int32_t kind, int32_t baseType, int32_t count, std::string name,
                   std::string typeText, std::string qualifier, int32_t precision, int32_t scope)
    : type_{kind, baseType, count},
      name_(std::move(name)),
      typeText_(std::move(typeText)),
      qualifier_(std::move(qualifier)),
      precision_(precision),
      scope_(scope) {}

std::string Variable::getDeclaration() const {
  if (typeText_.empty()) return std::string();
  std::string declaration;
  // Each optional word brings its own trailing space: qualifier "varying", precision 2, type
  // "vec2" and name "uv" give "varying mediump vec2 uv;".
  if (!qualifier_.empty()) declaration += qualifier_ + " ";
  if (const char* word = precisionWord(precision_)) declaration += std::string(word) + " ";
  declaration += typeText_ + " " + name_ + ";";
  return declaration;
}

}  // namespace plimo::composer
