// Dynamic texts: the "${KEY[subKey](args):format|default}" placeholders of planar texts, the
// source that answers them from the platform's text sources and remembers every answer, its
// per-frame refresh that names the keys whose answers changed, and the case formats.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/Signal.h"
#include "effects-framework/fx/services/IDateService.h"
#include "effects-framework/fx/services/IDynamicTextSource.h"
#include "effects-framework/fx/services/ILocationService.h"
#include "effects-framework/fx/services/IMusicService.h"
#include "effects-framework/fx/services/IUIControlService.h"
#include "effects-framework/fx/services/IWeatherService.h"

namespace plimo::fx {

using ITextSource = services::IDynamicTextSource;

// One placeholder of a text; absent parts are empty. `match` is the whole placeholder text.
struct FXENGINE_EXPORT Placeholder {
  std::string key;
  std::string subKey;
  std::string args;
  std::string format;
  std::string defaultValue;
  std::string match;

  bool operator==(const Placeholder& other) const {
    return key == other.key && subKey == other.subKey && args == other.args &&
           format == other.format && defaultValue == other.defaultValue && match == other.match;
  }
};

// The placeholders of `text`, left to right and never overlapping, by the grammar of
// dynamicTextPattern: a KEY of upper-case letters, then optionally "[subkey]" (lower case),
// "(args)" (no ")"), ":format" (lower case) and "|default", then "}". A default runs to the last
// "}" before the end of its line. Scans without recursion, so any length of text is safe.
FXENGINE_EXPORT std::vector<Placeholder> parsePlaceholders(const std::string& text);

// The "EDITABLE" source over the UI-control service: the last text the user entered, or the
// empty text while an edit is under way.
class FXENGINE_EXPORT EditableTextSource : public ITextSource {
 public:
  explicit EditableTextSource(std::shared_ptr<services::IUIControlService> service);
  // Takes a new text from the service first; absent while the user never entered one.
  std::optional<std::string> getText(const std::string& subKey,
                                     std::optional<std::string> args) override;

 private:
  std::shared_ptr<services::IUIControlService> service_;
  std::optional<std::string> lastText_;
};

// Requires: the rendering thread.
class FXENGINE_EXPORT DynamicTextSource {
 public:
  // Each source may be null; present ones answer under "LOCATION", "DATE", "EDITABLE", "MUSIC",
  // "WEATHER" and "SPEED".
  DynamicTextSource(std::shared_ptr<services::ILocationService> location,
                    std::shared_ptr<services::IDateService> date,
                    std::shared_ptr<services::IUIControlService> editable,
                    std::shared_ptr<services::IMusicService> music,
                    std::shared_ptr<services::IWeatherService> weather,
                    std::shared_ptr<services::IDynamicTextSource> speed);
  virtual ~DynamicTextSource();

  // The remembered answer of (key, subKey, args), else the source's, remembered; the default
  // when there is no source or no answer.
  virtual std::string resolve(const Placeholder& placeholder);
  // Asks again for every remembered answer; emits `changed` once per entry whose answer changed.
  void refresh();

  // The key of an entry whose answer changed.
  Signal<std::string> changed;

  size_t answerCount() const { return answers_.size(); }

 private:
  struct AnswerKey {
    std::string key;
    std::string subKey;
    std::string args;
    bool operator==(const AnswerKey& other) const {
      return key == other.key && subKey == other.subKey && args == other.args;
    }
  };
  struct AnswerKeyHash {
    size_t operator()(const AnswerKey& k) const;
  };
  struct Answer {
    Placeholder placeholder;
    std::optional<std::string> text;
  };

  std::map<std::string, std::shared_ptr<ITextSource>> sources_;
  std::unordered_map<AnswerKey, Answer, AnswerKeyHash> answers_;
};

// "uppercase", "lowercase", "titlecase" and "sentencecase"; any other format leaves the text.
FXENGINE_EXPORT std::string applyCaseFormat(const std::string& text, const std::string& format);
FXENGINE_EXPORT std::string resolveAndFormat(DynamicTextSource& source,
                                             const Placeholder& placeholder);
// Replaces the first occurrence of each placeholder's match, in order, with its formatted answer.
FXENGINE_EXPORT std::string substitutePlaceholders(const std::string& text,
                                                   const std::vector<Placeholder>& placeholders,
                                                   DynamicTextSource& source);

}  // namespace plimo::fx
