// The service Java object: queries from Java get hint records from Java's config hints, run
// through the native stack with callbacks on a serial executor over Java's executor, and come
// back as trees with a summary; tokens cancel them.
#pragma once

#include <memory>
#include <string>

#include <taskline/AndroidSerialExecutor.h>
#include <wemble/Optional.h>
#include <zxjni/Hybrid.h>

#include "GraphQL/jni/GraphJniExport.h"
#include "GraphQL/paging/ConnectionPaginator.h"
#include "GraphQL/service/GraphQLService.h"

namespace velkor::graphservice_jni {

class GRAPHJNI_EXPORT GraphQLServiceHybrid : public jni::HybridClass<GraphQLServiceHybrid> {
 public:
  static constexpr const char* kJavaDescriptor = "Lcom/velkor/graphservice/GraphQLServiceJNI;";
  GraphQLServiceHybrid(std::shared_ptr<graphql::GraphQLService> service,
                       std::shared_ptr<graphql::ConnectionPaginator> paginator);
  ~GraphQLServiceHybrid() override;

  std::shared_ptr<graphql::GraphQLService> service;
  std::shared_ptr<graphql::ConnectionPaginator> paginator;

  static void registerNatives();
};

class GRAPHJNI_EXPORT GraphQLServiceTokenHybrid
    : public jni::HybridClass<GraphQLServiceTokenHybrid> {
 public:
  static constexpr const char* kJavaDescriptor = "Lcom/velkor/graphservice/GraphQLServiceToken;";
  explicit GraphQLServiceTokenHybrid(std::unique_ptr<mobile::graphstore::ServiceToken> token);
  ~GraphQLServiceTokenHybrid() override;

  std::unique_ptr<mobile::graphstore::ServiceToken> token;

  static void registerNatives();
};

// Delivers answers to a Java GraphQLService$DataCallbacks as trees of `treeClass`, or the
// sub-tree of `resultFieldName` when it is set. A Java exception from a callback is logged.
class GRAPHJNI_EXPORT GraphQLServiceDataCallbacks : public graphql::GraphQLService::Callbacks {
 public:
  GraphQLServiceDataCallbacks(jni::alias_ref<jni::JObject> callbacks,
                              jni::alias_ref<jni::JClass> treeClass,
                              const wemble::Optional<std::string>& resultFieldName);
  ~GraphQLServiceDataCallbacks() override;

  void data(const std::shared_ptr<mobile::graphstore::Tree>& tree,
            const graphql::GraphQLService::Summary& summary) override;
  void error(const ferlan::FerlanError& error) override;

 private:
  jni::global_ref<jni::JObject> callbacks_;
  jni::global_ref<jni::JClass> treeClass_;
  wemble::Optional<std::string> resultFieldName_;
};

// Reports to a Java GraphQLService$OperationCallbacks: data as onSuccess.
class GRAPHJNI_EXPORT GraphQLServiceOperationCallbacks : public graphql::GraphQLService::Callbacks {
 public:
  explicit GraphQLServiceOperationCallbacks(jni::alias_ref<jni::JObject> callbacks);
  ~GraphQLServiceOperationCallbacks() override;

  void data(const std::shared_ptr<mobile::graphstore::Tree>& tree,
            const graphql::GraphQLService::Summary& summary) override;
  void error(const ferlan::FerlanError& error) override;

 private:
  jni::global_ref<jni::JObject> callbacks_;
};

// The text Java's Summary carries for a source value.
GRAPHJNI_EXPORT const char* sourceText(int source);

}  // namespace velkor::graphservice_jni
