#include "GraphQL/jni/ServiceHybrids.h"

#include <cstdarg>
#include <exception>
#include <utility>

#include <jotlog/Logging.h>

#include "GraphQL/jni/SchemaHybrids.h"
#include "GraphQL/jni/TreeHybrid.h"
#include "GraphQL/service/Seconds.h"

namespace velkor::graphservice_jni {

using graphql::GraphQLCacheHintParams;
using graphql::GraphQLConsistencyHintParams;
using graphql::GraphQLSourceHintSummaryInfo;
using jni::alias_ref;
using jni::cachedJavaClass;
using jni::Environment;
using mobile::graphstore::Tree;

namespace {

// The category of the error a service without a paginator answers page loads with.
constexpr int kNoPaginatorCategory = 5;

struct JSummary : jni::JObject {
  static constexpr const char* kJavaDescriptor = "Lcom/velkor/graphservice/interfaces/Summary;";
};
struct JFerlanError : jni::JObject {
  static constexpr const char* kJavaDescriptor = "Lcom/velkor/ferlan/ferlanapi/FerlanError;";
};
struct JFerlanErrorException : jni::JObject {
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/ferlan/ferlanutils/FerlanErrorException;";
};
struct JDataCallbacks : jni::JObject {
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/graphservice/interfaces/GraphQLService$DataCallbacks;";
};
struct JOperationCallbacks : jni::JObject {
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/graphservice/interfaces/GraphQLService$OperationCallbacks;";
};
struct JConfigHints : jni::JObject {
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/graphservice/interfaces/GraphQLService$ConfigHints;";
};

jni::local_ref<jni::JObject> newObject(alias_ref<jni::JClass> type, jmethodID constructor, ...) {
  va_list args;
  va_start(args, constructor);
  jobject made = Environment::current()->NewObjectV(type.get(), constructor, args);
  va_end(args);
  jni::throwPendingJniExceptionAsCppException();
  jni::throwCppExceptionIf(made == nullptr);
  return jni::adopt_local<jni::JObject>(made);
}

jni::local_ref<jni::JObject> javaErrorOf(const ferlan::FerlanError& error) {
  static const jmethodID errorConstructor = cachedJavaClass<JFerlanError>()->getMethod(
      "<init>", "(ILjava/lang/String;ILjava/lang/String;)V");
  static const jmethodID exceptionConstructor = cachedJavaClass<JFerlanErrorException>()->getMethod(
      "<init>", "(Lcom/velkor/ferlan/ferlanapi/FerlanError;)V");
  auto domain = jni::make_jstring(error.domain);
  auto detail = jni::make_jstring(error.detail);
  auto record = newObject(cachedJavaClass<JFerlanError>(), errorConstructor,
                          static_cast<jint>(error.category), domain.get(),
                          static_cast<jint>(error.code), detail.get());
  return newObject(cachedJavaClass<JFerlanErrorException>(), exceptionConstructor, record.get());
}

// Java exceptions from callbacks stop at the callback: the stack above has nobody to tell.
template <class F>
void callJava(const char* what, F&& call) {
  try {
    call();
  } catch (const std::exception& e) {
    LOG(ERROR) << "Java " << what << " threw: " << e.what();
  }
}

void reportError(alias_ref<jni::JObject> callbacks, jmethodID onError,
                 const ferlan::FerlanError& error) {
  callJava("onError", [&] {
    auto exception = javaErrorOf(error);
    Environment::current()->CallVoidMethod(callbacks.get(), onError, exception.get());
    jni::throwPendingJniExceptionAsCppException();
  });
}

jobject handleQuery(JNIEnv* env, jobject self, jobject query, jobject hints, jobject callbacks,
                    jobject executor) {
  return jni::runNative(env, [&]() -> jobject {
    if (query == nullptr || callbacks == nullptr || executor == nullptr) {
      jni::throwNewJavaException("java/lang/NullPointerException",
                                 "java.lang.NullPointerException");
    }
    auto* queryPeer = GraphQLQueryHybrid::nativePeer(query);
    auto* peer = GraphQLServiceHybrid::nativePeer(self);
    std::shared_ptr<graphql::GraphQLQuery> call;
    {
      // The records stay on the shared query for later calls; the stack gets a copy of its own.
      std::lock_guard<std::mutex> lock(queryPeer->mutex);
      if (hints != nullptr) {
        static const jfieldID cacheTtl =
            cachedJavaClass<JConfigHints>()->getField("cacheTtlSeconds", "I");
        static const jfieldID freshCacheTtl =
            cachedJavaClass<JConfigHints>()->getField("freshCacheTtlSeconds", "I");
        static const jfieldID terminate =
            cachedJavaClass<JConfigHints>()->getField("terminateAfterFreshResponse", "Z");
        JNIEnv* current = Environment::current();
        const int64_t ttl =
            int64_t{current->GetIntField(hints, cacheTtl)} * graphql::kNanosPerSecond;
        const int64_t freshTtl =
            int64_t{current->GetIntField(hints, freshCacheTtl)} * graphql::kNanosPerSecond;
        const bool terminateAfterFresh = current->GetBooleanField(hints, terminate) != JNI_FALSE;
        auto& information = queryPeer->query->layeredInformation();
        information.set(GraphQLCacheHintParams::kName,
                        std::make_shared<GraphQLCacheHintParams>(ttl, freshTtl));
        information.set(GraphQLConsistencyHintParams::kName,
                        std::make_shared<GraphQLConsistencyHintParams>(terminateAfterFresh, false));
      }
      call = queryPeer->query->clone();
    }
    auto dataCallbacks = std::make_unique<GraphQLServiceDataCallbacks>(
        alias_ref<jni::JObject>(callbacks), queryPeer->treeClass, queryPeer->resultFieldName);
    auto serial =
        std::make_shared<taskline::AndroidSerialExecutor>(alias_ref<taskline::JExecutor>(executor));
    auto token = peer->service->handleQuery(call, std::move(dataCallbacks), std::move(serial));
    return GraphQLServiceTokenHybrid::newJavaObject(std::move(token)).release();
  });
}

jobject loadNextPageForKey(JNIEnv* env, jobject self, jstring key, jint count, jobject callbacks,
                           jobject executor) {
  return jni::runNative(env, [&]() -> jobject {
    std::string name = jni::stringArgument(key);
    if (callbacks == nullptr || executor == nullptr) {
      jni::throwNewJavaException("java/lang/NullPointerException",
                                 "java.lang.NullPointerException");
    }
    auto* peer = GraphQLServiceHybrid::nativePeer(self);
    auto operation =
        std::make_unique<GraphQLServiceOperationCallbacks>(alias_ref<jni::JObject>(callbacks));
    auto serial =
        std::make_shared<taskline::AndroidSerialExecutor>(alias_ref<taskline::JExecutor>(executor));
    if (!peer->paginator) {
      serial->add([operation = std::move(operation)]() mutable {
        operation->error(ferlan::FerlanError{kNoPaginatorCategory, "", 0, ""});
        operation.reset();
      });
      return nullptr;
    }
    auto token = peer->paginator->loadNextPage(name, static_cast<uint32_t>(count),
                                               std::move(operation), std::move(serial));
    return GraphQLServiceTokenHybrid::newJavaObject(std::move(token)).release();
  });
}

void cancel(JNIEnv* env, jobject self) {
  jni::runNative(env, [&] {
    auto* peer = GraphQLServiceTokenHybrid::nativePeer(self);
    if (peer->token) peer->token->cancel();
  });
}

}  // namespace

const char* sourceText(int source) {
  switch (source) {
    case GraphQLSourceHintSummaryInfo::kCache:
      return "cache";
    case GraphQLSourceHintSummaryInfo::kNetwork:
      return "network";
    case GraphQLSourceHintSummaryInfo::kConsistency:
      return "consistency";
    default:
      return "unknown";
  }
}

GraphQLServiceHybrid::GraphQLServiceHybrid(std::shared_ptr<graphql::GraphQLService> service,
                                           std::shared_ptr<graphql::ConnectionPaginator> paginator)
    : service(std::move(service)), paginator(std::move(paginator)) {}
GraphQLServiceHybrid::~GraphQLServiceHybrid() = default;

GraphQLServiceTokenHybrid::GraphQLServiceTokenHybrid(
    std::unique_ptr<mobile::graphstore::ServiceToken> token)
    : token(std::move(token)) {}
GraphQLServiceTokenHybrid::~GraphQLServiceTokenHybrid() = default;

GraphQLServiceDataCallbacks::GraphQLServiceDataCallbacks(
    alias_ref<jni::JObject> callbacks, alias_ref<jni::JClass> treeClass,
    const wemble::Optional<std::string>& resultFieldName)
    : callbacks_(jni::make_global(callbacks)), resultFieldName_(resultFieldName) {
  if (treeClass) treeClass_ = jni::make_global(treeClass);
}

GraphQLServiceDataCallbacks::~GraphQLServiceDataCallbacks() = default;

void GraphQLServiceDataCallbacks::data(const std::shared_ptr<Tree>& tree,
                                       const graphql::GraphQLService::Summary& summary) {
  static const jmethodID onUpdate = cachedJavaClass<JDataCallbacks>()->getMethod(
      "onUpdate", "(Ljava/lang/Object;Lcom/velkor/graphservice/interfaces/Summary;)V");
  static const jmethodID summaryConstructor =
      cachedJavaClass<JSummary>()->getMethod("<init>", "(Ljava/lang/String;Z)V");
  callJava("onUpdate", [&] {
    std::shared_ptr<Tree> delivered = tree;
    if (resultFieldName_ && delivered) delivered = delivered->field(*resultFieldName_).getTree();
    jni::local_ref<jni::JObject> javaSummary;
    if (auto source = summary.information.getAs<GraphQLSourceHintSummaryInfo>()) {
      auto text = jni::make_jstring(sourceText(source->source));
      javaSummary = newObject(cachedJavaClass<JSummary>(), summaryConstructor, text.get(),
                              static_cast<jboolean>(source->fresh ? JNI_TRUE : JNI_FALSE));
    }
    auto javaTree = TreeHybrid::fromNativeTree(std::move(delivered), treeClass_);
    Environment::current()->CallVoidMethod(callbacks_.get(), onUpdate, javaTree.get(),
                                           javaSummary.get());
    jni::throwPendingJniExceptionAsCppException();
  });
}

void GraphQLServiceDataCallbacks::error(const ferlan::FerlanError& error) {
  static const jmethodID onError = cachedJavaClass<JDataCallbacks>()->getMethod(
      "onError", "(Lcom/velkor/ferlan/ferlanutils/FerlanErrorException;)V");
  reportError(callbacks_, onError, error);
}

GraphQLServiceOperationCallbacks::GraphQLServiceOperationCallbacks(
    alias_ref<jni::JObject> callbacks)
    : callbacks_(jni::make_global(callbacks)) {}
GraphQLServiceOperationCallbacks::~GraphQLServiceOperationCallbacks() = default;

void GraphQLServiceOperationCallbacks::data(const std::shared_ptr<Tree>&,
                                            const graphql::GraphQLService::Summary&) {
  static const jmethodID onSuccess =
      cachedJavaClass<JOperationCallbacks>()->getMethod("onSuccess", "()V");
  callJava("onSuccess", [&] {
    Environment::current()->CallVoidMethod(callbacks_.get(), onSuccess);
    jni::throwPendingJniExceptionAsCppException();
  });
}

void GraphQLServiceOperationCallbacks::error(const ferlan::FerlanError& error) {
  static const jmethodID onError = cachedJavaClass<JOperationCallbacks>()->getMethod(
      "onError", "(Lcom/velkor/ferlan/ferlanutils/FerlanErrorException;)V");
  reportError(callbacks_, onError, error);
}

void GraphQLServiceHybrid::registerNatives() {
  jni::cachedJavaClass<JavaPart>()->registerNatives({
      jni::nativeMethod("handleQuery",
                        "(Lcom/velkor/graphservice/interfaces/GraphQLQuery;Lcom/velkor/"
                        "graphservice/interfaces/GraphQLService$ConfigHints;Lcom/velkor/"
                        "graphservice/interfaces/GraphQLService$DataCallbacks;Ljava/util/"
                        "concurrent/Executor;)Lcom/velkor/graphservice/interfaces/"
                        "GraphQLService$Token;",
                        reinterpret_cast<void*>(&handleQuery)),
      jni::nativeMethod("loadNextPageForKey",
                        "(Ljava/lang/String;ILcom/velkor/graphservice/interfaces/"
                        "GraphQLService$OperationCallbacks;Ljava/util/concurrent/Executor;)Lcom/"
                        "velkor/graphservice/interfaces/GraphQLService$Token;",
                        reinterpret_cast<void*>(&loadNextPageForKey)),
  });
}

void GraphQLServiceTokenHybrid::registerNatives() {
  jni::cachedJavaClass<JavaPart>()->registerNatives(
      {jni::nativeMethod("cancel", "()V", reinterpret_cast<void*>(&cancel))});
}

}  // namespace velkor::graphservice_jni
