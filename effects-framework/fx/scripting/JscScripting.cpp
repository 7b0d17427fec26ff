/*
 * Embeds JavaScriptCore behind the scripting interfaces: a host makes contexts, a context
 * evaluates scripts and makes objects, and wrappers let native code hold engine values. Values
 * cross the border in valueJscToCpp and valueCppToJsc, whichever side starts the call. Calls from
 * script into native code arrive at the genericClass callbacks, which find the object's record in
 * its private data and run the stored function. The global object's private data points back to
 * the ScriptingContext, so it must be set before the first wrapper is made. Wrappers hold the
 * engine state only weakly, so they may outlive the context and then stop touching the engine.
 */
#include "effects-framework/fx/scripting/JscScripting.h"

#include <algorithm>
#include <exception>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <JavaScriptCore/JavaScript.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/common/SoftAssert.h"

// Exported by the JavaScriptCore library; its declaring header is not installed.
extern "C" void JSSynchronousGarbageCollectForDebugging(JSContextRef context);

namespace plimo::fx::jsc {

class ScriptingObject;

// The engine handles of one context, released in reverse order when the last strong reference
// (the context's) goes.
struct ScriptingContextState {
  using ClassHandle = std::unique_ptr<OpaqueJSClass, void (*)(JSClassRef)>;
  using ContextHandle = std::unique_ptr<OpaqueJSContext, void (*)(JSGlobalContextRef)>;

  // Made anew for each context and used by isNativeObject as the test of nativeness, so a native
  // object of another context does not count as native here.
  ClassHandle nativeClass{nullptr, JSClassRelease};
  ClassHandle globalClass{nullptr, JSClassRelease};
  ContextHandle globalContext{nullptr, JSGlobalContextRelease};
  // Set last and destroyed first. By then the state's last strong reference is gone, so this
  // wrapper's weak reference has expired and its destructor skips the unprotect call; releasing
  // the global context lets go of the value.
  std::unique_ptr<ScriptingObject> globalObject;
};

// The private data of every object of the native class; owned by the engine object.
struct NativeObjectData {
  explicit NativeObjectData(std::string label) : label(std::move(label)) {
    // With at least ten buckets and a load factor of 1.0, the first ten properties are stored
    // without a rehash. A later insertion may rehash, which invalidates iterators into the map but
    // not references to its entries.
    dynamicProperties.max_load_factor(1.0);
  }

  // An opaque pointer for the native side. This code only stores it, returns it and passes it to
  // the destructor below.
  void* data = nullptr;
  INativeScriptingObject::DtorFunc destructor;
  INativeScriptingObject::CallableFunc callable;
  // The getter comes first and the setter second. Either may be empty: an empty getter makes the
  // property write-only, an empty setter makes it read-only.
  std::unordered_map<std::string, std::pair<INativeScriptingObject::GetterFunc,
                                            INativeScriptingObject::SetterFunc>>
      dynamicProperties{10};
  std::string debugTag;
  // Answers reads of "displayName" and is the prefix of the labels given to values read from this
  // object.
  std::string label;
};

class ScriptingContext : public IScriptingContext {
 public:
  explicit ScriptingContext(ScriptingHost::ErrorHandler errorHandler);
  ~ScriptingContext() override;

  std::shared_ptr<IScriptingObject> createObject(wemble::StringPiece label) override;
  std::shared_ptr<IScriptingObject> createArray(
      const std::vector<ScriptingValue>& elements) override;
  ScriptingValue parseJSON(wemble::StringPiece text) override;
  std::shared_ptr<INativeScriptingObject> createNativeObject(wemble::StringPiece label) override;

  IScriptingObject* getGlobalObject() override;
  ScriptingValue evaluate(wemble::StringPiece source, wemble::StringPiece name) override;
  void reportException(const ScriptingException& exception) override;
  void collectGarbage() override;

  const std::shared_ptr<ScriptingContextState>& state() const { return state_; }

 private:
  // Declared before state_ and so destroyed after it: native destructors that run while the engine
  // context is released still find the handler in place.
  ScriptingHost::ErrorHandler errorHandler_;
  std::shared_ptr<ScriptingContextState> state_;
};

namespace {

// Owns one engine string.
class EngineString {
 public:
  explicit EngineString(const char* text) : string_(JSStringCreateWithUTF8CString(text)) {}
  // Takes over the caller's reference, so pass only strings from a Create or Copy call. A borrowed
  // string would be released once too often. Null is accepted and stands for a failed conversion.
  explicit EngineString(JSStringRef adopted) : string_(adopted) {}
  ~EngineString() {
    if (string_ != nullptr) JSStringRelease(string_);
  }
  EngineString(const EngineString&) = delete;
  EngineString& operator=(const EngineString&) = delete;

  JSStringRef get() const { return string_; }

 private:
  JSStringRef string_;
};

// UTF-16 units converted per call; each gives at most three UTF-8 bytes, so a chunk's output
// stays far below ICU's 32-bit sizes.
constexpr size_t kUnitsPerChunk = size_t{1} << 20;
constexpr UChar32 kReplacementCharacter = 0xFFFD;

// The whole text as UTF-8, from the engine's UTF-16 characters: embedded NUL characters are
// kept, and an unpaired surrogate (which scripts can make freely) becomes U+FFFD.
std::string stringJscToCpp(JSStringRef string) {
  // jsonText and textForm rely on this: a conversion that fails in the engine gives them a null
  // string, which ends up as empty text.
  if (string == nullptr) return std::string();
  const auto* units = reinterpret_cast<const UChar*>(JSStringGetCharactersPtr(string));
  const size_t length = JSStringGetLength(string);
  std::string text;
  for (size_t start = 0; start < length;) {
    // For example, if a long text has a lead surrogate at index 1048575, the first chunk ends
    // before it and the second starts with the whole pair. A chunk shrinks by one unit at most, so
    // the loop always advances. A lead surrogate at the very end of the text stays in its chunk
    // and is replaced.
    size_t end = std::min(length, start + kUnitsPerChunk);
    // Keep a surrogate pair inside one chunk.
    if (end < length && U16_IS_LEAD(units[end - 1])) --end;
    const auto count = static_cast<int32_t>(end - start);
    const size_t offset = text.size();
    // Room for the worst case, cut back to the written size below. A surrogate pair takes four
    // bytes for two units, so three bytes per unit covers it too.
    text.resize(offset + static_cast<size_t>(count) * 3);
    int32_t written = 0;
    UErrorCode error = U_ZERO_ERROR;
    u_strToUTF8WithSub(text.data() + offset, count * 3, &written, units + start, count,
                       kReplacementCharacter, nullptr, &error);
    // Text whose units all need three bytes fills the buffer exactly and leaves no room for a
    // terminator. ICU reports that as a warning, which U_FAILURE does not count as an error.
    if (U_FAILURE(error)) throw ScriptingException("Cannot convert a script text to UTF-8");
    text.resize(offset + static_cast<size_t>(written));
    start = end;
  }
  return text;
}

// A value without a JSON form, such as undefined or an object that contains itself, gives empty
// text; the engine's exception is dropped.
std::string jsonText(JSContextRef context, JSValueRef value, unsigned indent) {
  EngineString json(JSValueCreateJSONString(context, value, indent, nullptr));
  return stringJscToCpp(json.get());
}

// Follows the script's own string conversion, so an object's toString may run here. If that
// throws, the result is empty text.
std::string textForm(JSContextRef context, JSValueRef value) {
  EngineString text(JSValueToStringCopy(context, value, nullptr));
  return stringJscToCpp(text.get());
}

JSValueRef makeEngineString(JSContextRef context, const std::string& text) {
  EngineString string(text.c_str());
  return JSValueMakeString(context, string.get());
}

// Reads the pointer that the ScriptingContext constructor stored in the global object. It is null
// until that has happened. Going through the global context makes it work from whatever context a
// callback receives.
ScriptingContext* backReference(JSContextRef context) {
  JSGlobalContextRef global = JSContextGetGlobalContext(context);
  return static_cast<ScriptingContext*>(JSObjectGetPrivate(JSContextGetGlobalObject(global)));
}

// Returns a weak reference so that wrappers never keep the engine alive. An empty result makes the
// wrapper behave as if its context were already gone.
std::weak_ptr<ScriptingContextState> stateOf(JSContextRef context) {
  ScriptingContext* scriptingContext = backReference(context);
  PLIMO_SOFT_ASSERT(scriptingContext != nullptr);
  if (scriptingContext == nullptr) return {};
  return scriptingContext->state();
}

// Decides which wrapper class fits an object. It throws, rather than returning false, for an
// object of the native class without a record, because each native operation needs that record.
// Callbacks must therefore call it inside their try blocks.
bool isNativeObject(JSContextRef context, JSObjectRef object) {
  ScriptingContext* scriptingContext = backReference(context);
  if (scriptingContext == nullptr) {
    throw InvariantException("back reference to ScriptingContext not found in global JS object");
  }
  if (!JSValueIsObjectOfClass(context, object, scriptingContext->state()->nativeClass.get())) {
    return false;
  }
  if (JSObjectGetPrivate(object) != nullptr) return true;
  throw InvariantException(
      "native-like object without attached data. unexpected manipulations with prototypes?");
}

ScriptingValue valueJscToCpp(JSContextRef context, JSValueRef value, wemble::StringPiece label);
JSValueRef valueCppToJsc(JSContextRef context, const ScriptingValue& value);

// Joins the text form and the indented JSON form. A script that throws the string boom gives: boom
// "boom". A thrown undefined has no JSON form and leaves only its text and a space.
ScriptingException exceptionJscToCpp(JSContextRef context, JSValueRef exception) {
  return ScriptingException(textForm(context, exception) + " " + jsonText(context, exception, 2));
}

std::vector<JSValueRef> argumentsCppToJsc(JSContextRef context,
                                          const std::vector<ScriptingValue>& arguments) {
  std::vector<JSValueRef> converted;
  converted.reserve(arguments.size());
  for (const ScriptingValue& argument : arguments) {
    converted.push_back(valueCppToJsc(context, argument));
  }
  return converted;
}

NativeObjectData* recordOf(JSObjectRef object) {
  return static_cast<NativeObjectData*>(JSObjectGetPrivate(object));
}

// What both wrapper kinds share: a protected engine value and the weak state reference that
// tells whether the engine context still exists.
class ProtectedValue {
 public:
  // Keeps the global context instead of the one passed in, because a wrapper may live longer than
  // the callback that made it. The protection stops the collector from freeing a value that only
  // native code refers to.
  ProtectedValue(JSContextRef context, JSValueRef value)
      : context_(JSContextGetGlobalContext(context)), value_(value) {
    JSValueProtect(context_, value_);
    state_ = stateOf(context_);
  }
  ~ProtectedValue() {
    // A released engine context must not be touched again.
    if (auto state = state_.lock()) JSValueUnprotect(context_, value_);
  }
  ProtectedValue(const ProtectedValue&) = delete;
  ProtectedValue& operator=(const ProtectedValue&) = delete;

  // Once this is false, writes do nothing, reads give undefined or empty results, and calls throw.
  // Every method that uses the engine has to check it first.
  bool alive() const { return !state_.expired(); }
  JSContextRef context() const { return context_; }
  JSValueRef value() const { return value_; }
  JSObjectRef object() const { return JSValueToObject(context_, value_, nullptr); }

  void setProperty(const std::string& name, const ScriptingValue& value) const {
    if (!alive()) return;
    EngineString engineName(name.c_str());
    JSObjectSetProperty(context_, object(), engineName.get(), valueCppToJsc(context_, value),
                        kJSPropertyAttributeNone, nullptr);
  }

  ScriptingValue getProperty(const std::string& name, const std::string& label) const {
    if (!alive()) return ScriptingValueUndefined{};
    EngineString engineName(name.c_str());
    JSValueRef value = JSObjectGetProperty(context_, object(), engineName.get(), nullptr);
    if (value == nullptr) return ScriptingValueUndefined{};
    return valueJscToCpp(context_, value, label);
  }

  // Lists enumerable names, inherited ones included. Dynamic properties are not listed, since the
  // native class sets no callback for naming them.
  std::vector<std::string> getPropertyNames() const {
    std::vector<std::string> names;
    if (!alive()) return names;
    JSPropertyNameArrayRef array = JSObjectCopyPropertyNames(context_, object());
    const size_t count = JSPropertyNameArrayGetCount(array);
    names.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      // The name is borrowed from the array, so it goes to the converter directly. An EngineString
      // around it would release a reference this code does not own.
      names.push_back(stringJscToCpp(JSPropertyNameArrayGetNameAtIndex(array, i)));
    }
    JSPropertyNameArrayRelease(array);
    return names;
  }

  ScriptingValue call(IScriptingObject* thisObject,
                      const std::vector<ScriptingValue>& arguments) const;
  std::shared_ptr<IScriptingObject> callAsConstructor(
      const std::vector<ScriptingValue>& arguments) const;

  std::string debugParts() const {
    if (!alive()) return std::string();
    return std::to_string(static_cast<int>(JSValueGetType(context_, value_))) + " | " +
           jsonText(context_, value_, 2) + " | " + textForm(context_, value_);
  }

  std::string toJSONString() const {
    if (!alive()) return std::string();
    return jsonText(context_, value_, 0);
  }

 private:
  JSContextRef context_;
  JSValueRef value_;
  std::weak_ptr<ScriptingContextState> state_;
};

}  // namespace

// A wrapper over any engine value that native code holds.
class ScriptingObject : public IScriptingObject {
 public:
  ScriptingObject(JSContextRef context, JSValueRef value, wemble::StringPiece label)
      : value_(context, value), label_(label.str()) {}

  void setProperty(const std::string& name, const ScriptingValue& value) override {
    value_.setProperty(name, value);
  }
  ScriptingValue getProperty(const std::string& name) override {
    // Labels grow along the path of reads: reading "JSON" from the global object gives
    // "GlobalObject.JSON", and reading "parse" from that gives "GlobalObject.JSON.parse".
    return value_.getProperty(name, label_ + "." + name);
  }
  std::vector<std::string> getPropertyNames() override { return value_.getPropertyNames(); }
  ScriptingValue call(IScriptingObject* thisObject,
                      const std::vector<ScriptingValue>& arguments) override {
    return value_.call(thisObject, arguments);
  }
  std::shared_ptr<IScriptingObject> callAsConstructor(
      const std::vector<ScriptingValue>& arguments) override {
    return value_.callAsConstructor(arguments);
  }
  std::string toDebugString() const override { return value_.debugParts(); }
  std::string toJSONString() override { return value_.toJSONString(); }
  bool isNative() override { return false; }

  JSValueRef engineValue() const { return value_.value(); }

 private:
  ProtectedValue value_;
  std::string label_;
};

// A wrapper over one object of the native class; what must be shared lives in its record.
class ScriptingNativeObject : public INativeScriptingObject {
 public:
  ScriptingNativeObject(JSContextRef context, JSObjectRef object) : value_(context, object) {}

  void setProperty(const std::string& name, const ScriptingValue& value) override {
    value_.setProperty(name, value);
  }
  ScriptingValue getProperty(const std::string& name) override {
    NativeObjectData* data = record();
    return value_.getProperty(name, data != nullptr ? data->label + "." + name : std::string());
  }
  std::vector<std::string> getPropertyNames() override { return value_.getPropertyNames(); }
  ScriptingValue call(IScriptingObject* thisObject,
                      const std::vector<ScriptingValue>& arguments) override {
    // Called only for its soft assert. With a released context the next line throws a
    // ScriptingException.
    record();
    return value_.call(thisObject, arguments);
  }
  std::shared_ptr<IScriptingObject> callAsConstructor(
      const std::vector<ScriptingValue>& arguments) override {
    record();
    return value_.callAsConstructor(arguments);
  }
  std::string toDebugString() const override {
    std::string text = value_.debugParts();
    NativeObjectData* data = record();
    if (data == nullptr) return text;
    text += " | Native | tag " + data->debugTag;
    if (data->callable) text += " | callable";
    for (const auto& entry : data->dynamicProperties) text += " | prop " + entry.first;
    return text;
  }
  std::string toJSONString() override { return value_.toJSONString(); }
  bool isNative() override { return true; }

  void* getData() override {
    NativeObjectData* data = record();
    return data != nullptr ? data->data : nullptr;
  }
  // Replaces pointer and destructor together without running the earlier destructor. Only the pair
  // that is in place at finalisation is used, so a caller that replaces live data must deal with
  // the old data itself.
  void setData(void* newData, DtorFunc destructor) override {
    NativeObjectData* data = record();
    if (data == nullptr) return;
    data->data = newData;
    data->destructor = std::move(destructor);
  }
  void setCallable(CallableFunc callable) override {
    NativeObjectData* data = record();
    if (data == nullptr) return;
    data->callable = std::move(callable);
  }
  void defineDynamicProperty(const std::string& name, GetterFunc getter,
                             SetterFunc setter) override {
    NativeObjectData* data = record();
    if (data == nullptr) return;
    // Creates the entry or reuses it, so defining a name again replaces both functions. Passing an
    // empty setter the second time makes the property read-only.
    auto& entry = data->dynamicProperties[name];
    entry.first = std::move(getter);
    entry.second = std::move(setter);
  }
  void setDebugTag(std::string tag) override {
    NativeObjectData* data = record();
    if (data == nullptr) return;
    data->debugTag = std::move(tag);
  }

  JSValueRef engineValue() const { return value_.value(); }

 private:
  // Null once the engine context is gone, so each caller must handle null after the soft assert.
  // The liveness test comes first because reading the private data of a released object would
  // touch freed memory.
  NativeObjectData* record() const {
    NativeObjectData* data = value_.alive() ? recordOf(value_.object()) : nullptr;
    PLIMO_SOFT_ASSERT(data != nullptr);
    return data;
  }

  ProtectedValue value_;
};

namespace {

// Requires one of the two wrapper classes defined here: isNative alone picks the static_cast, so
// another implementation of the interface would be misread. No new reference is taken; the wrapper
// goes on protecting the value.
JSValueRef engineValueOf(IScriptingObject* object) {
  if (object == nullptr) return nullptr;
  if (object->isNative()) return static_cast<ScriptingNativeObject*>(object)->engineValue();
  return static_cast<ScriptingObject*>(object)->engineValue();
}

// Primitive values are copied, while objects get a new wrapper that protects the engine object, so
// changes made through it are visible to scripts. The label is used for plain objects only; a
// native object carries its own in its record. Throws when isNativeObject throws.
ScriptingValue valueJscToCpp(JSContextRef context, JSValueRef value, wemble::StringPiece label) {
  JSGlobalContextRef global = JSContextGetGlobalContext(context);
  if (JSValueIsUndefined(global, value)) return ScriptingValueUndefined{};
  if (JSValueIsNull(global, value)) return nullptr;
  if (JSValueIsBoolean(global, value)) return JSValueToBoolean(global, value);
  if (JSValueIsNumber(global, value)) return JSValueToNumber(global, value, nullptr);
  if (JSValueIsString(global, value)) return textForm(global, value);
  if (JSValueIsObject(global, value)) {
    JSObjectRef object = JSValueToObject(global, value, nullptr);
    if (isNativeObject(global, object)) {
      return std::shared_ptr<IScriptingObject>(
          std::make_shared<ScriptingNativeObject>(global, object));
    }
    return std::shared_ptr<IScriptingObject>(
        std::make_shared<ScriptingObject>(global, object, label));
  }
  // Reached by kinds the variant has no form for, such as a symbol.
  PLIMO_SOFT_ASSERT(false);
  return ScriptingValueUndefined{};
}

// One overload for each kind of value, so that bool, double and null reach their own engine
// constructors. An object goes back as the same engine object, so its identity survives a round
// trip through native code.
struct ToEngineVisitor {
  JSContextRef context;

  JSValueRef operator()(ScriptingValueUndefined) const { return JSValueMakeUndefined(context); }
  JSValueRef operator()(std::nullptr_t) const { return JSValueMakeNull(context); }
  JSValueRef operator()(bool value) const { return JSValueMakeBoolean(context, value); }
  JSValueRef operator()(double value) const { return JSValueMakeNumber(context, value); }
  JSValueRef operator()(const std::string& value) const { return makeEngineString(context, value); }
  JSValueRef operator()(const std::shared_ptr<IScriptingObject>& value) const {
    return engineValueOf(value.get());
  }
};

JSValueRef valueCppToJsc(JSContextRef context, const ScriptingValue& value) {
  // std::visit would throw on a variant without a value, so this case is caught first and gives a
  // null pointer, which is not the JavaScript null.
  if (value.valueless_by_exception()) {
    PLIMO_SOFT_ASSERT(false);
    return nullptr;
  }
  return std::visit(ToEngineVisitor{context}, value);
}

ScriptingValue ProtectedValue::call(IScriptingObject* thisObject,
                                    const std::vector<ScriptingValue>& arguments) const {
  static constexpr char kNotAFunction[] =
      "Attempting to call a JS object which is undefined or not a function";
  if (!alive()) throw ScriptingException(kNotAFunction);
  // A null self makes the engine use the global object as "this".
  JSObjectRef self = thisObject != nullptr
                         ? JSValueToObject(context_, engineValueOf(thisObject), nullptr)
                         : nullptr;
  std::vector<JSValueRef> converted = argumentsCppToJsc(context_, arguments);
  JSValueRef exception = nullptr;
  JSValueRef result = JSObjectCallAsFunction(context_, object(), self, converted.size(),
                                             converted.data(), &exception);
  // Tested before the result, because a call that throws also returns null. Null without an
  // exception means that the object is not a function.
  if (exception != nullptr) throw exceptionJscToCpp(context_, exception);
  if (result == nullptr) throw ScriptingException(kNotAFunction);
  return valueJscToCpp(context_, result, "ReturnValue");
}

std::shared_ptr<IScriptingObject> ProtectedValue::callAsConstructor(
    const std::vector<ScriptingValue>& arguments) const {
  static constexpr char kNotAConstructor[] =
      "Attempting to call a JS object which is undefined or not a constructor";
  // Objects of the native class fail here, because their class definition has no constructor
  // callback. They can be called but not used with "new".
  if (!alive() || !JSObjectIsConstructor(context_, object())) {
    throw ScriptingException(kNotAConstructor);
  }
  std::vector<JSValueRef> converted = argumentsCppToJsc(context_, arguments);
  JSValueRef exception = nullptr;
  JSObjectRef result =
      JSObjectCallAsConstructor(context_, object(), converted.size(), converted.data(), &exception);
  if (exception != nullptr) throw exceptionJscToCpp(context_, exception);
  if (result == nullptr) throw ScriptingException(kNotAConstructor);
  ScriptingValue value = valueJscToCpp(context_, result, "ReturnValue");
  auto* object = std::get_if<std::shared_ptr<IScriptingObject>>(&value);
  if (object == nullptr) throw ScriptingException("Invalid object retuned");
  return *object;
}

// The script receives a plain string, not an Error object, so a catch block sees the text itself
// and finds no "message" property on it.
void setException(JSContextRef context, JSValueRef* exception, const std::string& text) {
  if (exception != nullptr) *exception = makeEngineString(context, text);
}

// The engine calls this once when it frees the object, during a collection or when the context is
// released. It gets no context, and neither it nor a destructor may call back into the engine in a
// way that needs one.
void genericClassFinalizeCallback(JSObjectRef object) {
  NativeObjectData* data = recordOf(object);
  PLIMO_SOFT_ASSERT(data != nullptr);
  if (data == nullptr) return;
  // The destructor runs whenever one is set, even if the data pointer is null, so it must accept
  // null if setData was given null.
  if (data->destructor) data->destructor(data->data);
  JSObjectSetPrivate(object, nullptr);
  delete data;
}

// A null return without an exception tells the engine that the name is not handled here, and it
// goes on to ordinary properties and the prototype chain. Null with an exception set makes the
// read throw in the script.
JSValueRef genericClassGetPropertyCallback(JSContextRef context, JSObjectRef object,
                                           JSStringRef propertyName, JSValueRef* exception) {
  NativeObjectData* data = recordOf(object);
  PLIMO_SOFT_ASSERT(data != nullptr);
  if (data == nullptr) return nullptr;
  JSGlobalContextRef global = JSContextGetGlobalContext(context);
  const std::string name = stringJscToCpp(propertyName);
  // Comes before the dynamic properties, so a getter defined under this name is not reached from
  // here. Assigning to the name does not change the label.
  if (name == "displayName") return makeEngineString(global, data->label);
  auto found = data->dynamicProperties.find(name);
  if (found == data->dynamicProperties.end()) return nullptr;
  if (!found->second.first) {
    setException(global, exception, "Attempting to read write-only property: " + name);
    return nullptr;
  }
  try {
    // The getter may replace the property's functions; call a copy.
    INativeScriptingObject::GetterFunc getter = found->second.first;
    // Also protects the object while the getter runs, so a collection started from inside it
    // cannot finalise the object and delete the record.
    ScriptingNativeObject self(global, object);
    return valueCppToJsc(global, getter(self));
  } catch (const std::exception& error) {
    setException(
        global, exception,
        "Exception in native code while getting a property: " + name + " error: " + error.what());
    return nullptr;
  }
}

// Returning false without an exception lets the engine store an ordinary property, so scripts can
// add names of their own to a native object. True means that the setter has taken the value and
// nothing is stored in the engine.
bool genericClassSetPropertyCallback(JSContextRef context, JSObjectRef object,
                                     JSStringRef propertyName, JSValueRef value,
                                     JSValueRef* exception) {
  NativeObjectData* data = recordOf(object);
  PLIMO_SOFT_ASSERT(data != nullptr);
  if (data == nullptr) return false;
  JSGlobalContextRef global = JSContextGetGlobalContext(context);
  const std::string name = stringJscToCpp(propertyName);
  auto found = data->dynamicProperties.find(name);
  if (found == data->dynamicProperties.end()) return false;
  if (!found->second.second) {
    setException(global, exception, "Attempring to set read-only property: " + name);
    return false;
  }
  try {
    // Copied for the same reason as the getter. After the call "found" must not be used, since a
    // setter that defines more properties may cause a rehash.
    INativeScriptingObject::SetterFunc setter = found->second.second;
    ScriptingNativeObject self(global, object);
    setter(self, valueJscToCpp(global, value, name));
    return true;
  } catch (const std::exception& error) {
    setException(
        global, exception,
        "Exception in native code while setting a property: " + name + " error: " + error.what());
    return false;
  }
}

JSValueRef genericClassCallAsFunctionCallback(JSContextRef context, JSObjectRef function,
                                              JSObjectRef thisObject, size_t argumentCount,
                                              const JSValueRef arguments[], JSValueRef* exception) {
  NativeObjectData* data = recordOf(function);
  PLIMO_SOFT_ASSERT(data != nullptr);
  if (data == nullptr) return nullptr;
  JSGlobalContextRef global = JSContextGetGlobalContext(context);
  if (!data->callable) {
    setException(global, exception, "Attempting to call a non-callable object");
    return nullptr;
  }
  try {
    // Arguments are converted inside the try block because isNativeObject can throw.
    std::vector<ScriptingValue> converted;
    converted.reserve(argumentCount);
    for (size_t i = 0; i < argumentCount; ++i) {
      converted.push_back(valueJscToCpp(global, arguments[i], "Arg"));
    }
    // The callable may replace itself (or be finalised with its object); call a copy.
    INativeScriptingObject::CallableFunc callable = data->callable;
    ScriptingNativeObject self(global, function);
    // Lent to the callable for this call only; it must not keep the raw pointer. A null "this" is
    // passed on as null.
    std::unique_ptr<IScriptingObject> thisWrapper;
    if (thisObject != nullptr) {
      if (isNativeObject(global, thisObject)) {
        thisWrapper = std::make_unique<ScriptingNativeObject>(global, thisObject);
      } else {
        thisWrapper = std::make_unique<ScriptingObject>(global, thisObject, "this");
      }
    }
    ScriptingValue result = callable(self, thisWrapper.get(), converted);
    thisWrapper.reset();
    return valueCppToJsc(global, result);
  } catch (const std::exception& error) {
    setException(global, exception,
                 std::string("Exception in native code while calling a function: ") + error.what());
    return nullptr;
  }
}

}  // namespace

ScriptingContext::ScriptingContext(ScriptingHost::ErrorHandler errorHandler)
    : errorHandler_(std::move(errorHandler)), state_(std::make_shared<ScriptingContextState>()) {
  // With no hasProperty callback, the engine answers a test such as "x" in object through
  // getProperty, which runs the getter of a dynamic property.
  JSClassDefinition nativeDefinition = kJSClassDefinitionEmpty;
  nativeDefinition.finalize = genericClassFinalizeCallback;
  nativeDefinition.getProperty = genericClassGetPropertyCallback;
  nativeDefinition.setProperty = genericClassSetPropertyCallback;
  nativeDefinition.callAsFunction = genericClassCallAsFunctionCallback;
  state_->nativeClass.reset(JSClassCreate(&nativeDefinition));
  // The empty class has a purpose: a global object made without a custom class cannot hold private
  // data, and storing the back pointer below would fail.
  JSClassDefinition globalDefinition = kJSClassDefinitionEmpty;
  state_->globalClass.reset(JSClassCreate(&globalDefinition));
  // The null group gives each context a group of its own, so engine values must not be passed from
  // one context to another.
  state_->globalContext.reset(JSGlobalContextCreateInGroup(nullptr, state_->globalClass.get()));
  EngineString name("FxEngine");
  JSGlobalContextSetName(state_->globalContext.get(), name.get());

  JSObjectRef globalObject = JSContextGetGlobalObject(state_->globalContext.get());
  // Has to come before the wrapper below, whose constructor finds the state through this pointer.
  // The raw pointer also means that a ScriptingContext must stay at its address while its engine
  // context lives.
  if (!JSObjectSetPrivate(globalObject, this)) throw InvariantException("");
  state_->globalObject =
      std::make_unique<ScriptingObject>(state_->globalContext.get(), globalObject, "GlobalObject");
}

ScriptingContext::~ScriptingContext() = default;

std::shared_ptr<IScriptingObject> ScriptingContext::createObject(wemble::StringPiece label) {
  JSGlobalContextRef context = state_->globalContext.get();
  return std::make_shared<ScriptingObject>(context, JSObjectMake(context, nullptr, nullptr), label);
}

// Returns null if the engine cannot make the array; the engine's exception is dropped.
std::shared_ptr<IScriptingObject> ScriptingContext::createArray(
    const std::vector<ScriptingValue>& elements) {
  JSGlobalContextRef context = state_->globalContext.get();
  std::vector<JSValueRef> converted = argumentsCppToJsc(context, elements);
  JSObjectRef array = JSObjectMakeArray(context, converted.size(), converted.data(), nullptr);
  if (array == nullptr) return nullptr;
  return std::make_shared<ScriptingObject>(context, array, "array");
}

// Looks up JSON.parse on the global object at each call and passes JSON as "this". Malformed text
// throws a ScriptingException to the caller and does not go to the error handler. If either name
// no longer holds an object, std::get throws std::bad_variant_access.
ScriptingValue ScriptingContext::parseJSON(wemble::StringPiece text) {
  auto json = std::get<std::shared_ptr<IScriptingObject>>(getGlobalObject()->getProperty("JSON"));
  auto parse = std::get<std::shared_ptr<IScriptingObject>>(json->getProperty("parse"));
  return parse->call(json.get(), {ScriptingValue(text.str())});
}

std::shared_ptr<INativeScriptingObject> ScriptingContext::createNativeObject(
    wemble::StringPiece label) {
  JSGlobalContextRef context = state_->globalContext.get();
  // The engine object owns the record from JSObjectMake on, and genericClassFinalizeCallback
  // deletes it. Wrappers only borrow it.
  auto* data = new NativeObjectData(label.str());
  JSObjectRef object = JSObjectMake(context, state_->nativeClass.get(), data);
  return std::make_shared<ScriptingNativeObject>(context, object);
}

IScriptingObject* ScriptingContext::getGlobalObject() { return state_->globalObject.get(); }

// A script error goes to the handler and the result is undefined, so the caller cannot tell it
// from a script that yields undefined. Without a handler the error is dropped. This differs from
// call, which throws.
ScriptingValue ScriptingContext::evaluate(wemble::StringPiece source, wemble::StringPiece name) {
  JSGlobalContextRef context = state_->globalContext.get();
  EngineString script(source.str().c_str());
  EngineString url(("file:///" + name.str()).c_str());
  JSValueRef exception = nullptr;
  JSValueRef result = JSEvaluateScript(context, script.get(), nullptr, url.get(), 0, &exception);
  if (exception != nullptr && errorHandler_) {
    errorHandler_(exceptionJscToCpp(context, exception));
  }
  if (result == nullptr) return ScriptingValueUndefined{};
  return valueJscToCpp(context, result, "ReturnValue");
}

// Lets native code that caught an exception, for instance from call, send it the same way as
// errors from evaluate.
void ScriptingContext::reportException(const ScriptingException& exception) {
  if (errorHandler_) errorHandler_(exception);
}

// Destructors of unreachable native objects may run during this call. Values held by live wrappers
// are protected and stay.
void ScriptingContext::collectGarbage() {
  JSGarbageCollect(state_->globalContext.get());
  // JSGarbageCollect only hints the heap; a full collection now is what callers ask for.
  JSSynchronousGarbageCollectForDebugging(state_->globalContext.get());
}

ScriptingHost::ScriptingHost(ErrorHandler errorHandler) : errorHandler_(std::move(errorHandler)) {}

ScriptingHost::~ScriptingHost() = default;

std::unique_ptr<IScriptingContext> ScriptingHost::createContext() {
  // The context gets its own copy of the handler, so it does not depend on the host staying alive.
  return std::make_unique<ScriptingContext>(errorHandler_);
}

}  // namespace plimo::fx::jsc
