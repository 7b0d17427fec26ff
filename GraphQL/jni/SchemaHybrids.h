// The schema and query Java objects: a graph schema from FlatBuffers bytes (kept for the life
// of the process, since queries and builders refer to it), the query builder that collects
// parameters, and the query it produces for the service object.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <wemble/Optional.h>
#include <wemble/dynamic.h>
#include <zxjni/Hybrid.h>

#include "GraphQL/jni/GraphJniExport.h"
#include "GraphQL/service/GraphQLQuery.h"
#include "GraphStore/GraphSchema.h"

namespace velkor::graphservice_jni {

class GRAPHJNI_EXPORT GraphSchemaHybrid : public jni::HybridClass<GraphSchemaHybrid> {
 public:
  static constexpr const char* kJavaDescriptor = "Lcom/velkor/graphservice/GraphSchema;";
  ~GraphSchemaHybrid() override;
  virtual const mobile::graphstore::GraphSchema& schema() const = 0;
};

class GRAPHJNI_EXPORT FlatBufferGraphSchemaHybrid
    : public jni::HybridClass<FlatBufferGraphSchemaHybrid, GraphSchemaHybrid> {
 public:
  static constexpr const char* kJavaDescriptor = "Lcom/velkor/graphservice/FlatBufferGraphSchema;";
  // Neither the schema nor the bytes are ever freed.
  FlatBufferGraphSchemaHybrid(const mobile::graphstore::generated::GeneratedGraphSchema* schema,
                              const uint8_t* bytes);
  ~FlatBufferGraphSchemaHybrid() override;

  const mobile::graphstore::GraphSchema& schema() const override { return *schema_; }
  const mobile::graphstore::generated::GeneratedGraphSchema* generatedSchema() const {
    return schema_;
  }
  const uint8_t* bytes() const { return bytes_; }

  static void registerNatives();

 private:
  const mobile::graphstore::generated::GeneratedGraphSchema* schema_;
  const uint8_t* bytes_;
};

class GRAPHJNI_EXPORT GraphQLQueryHybrid : public jni::HybridClass<GraphQLQueryHybrid> {
 public:
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/graphservice/interfaces/GraphQLQuery;";
  GraphQLQueryHybrid(std::shared_ptr<graphql::GraphQLQuery> query, std::string queryName,
                     jni::global_ref<jni::JClass> treeClass,
                     wemble::Optional<std::string> resultFieldName);
  ~GraphQLQueryHybrid() override;

  std::shared_ptr<graphql::GraphQLQuery> query;
  // Guards the query's records, which each service call may rewrite.
  std::mutex mutex;
  std::string queryName;
  jni::global_ref<jni::JClass> treeClass;
  wemble::Optional<std::string> resultFieldName;

  static void registerNatives();
};

class GRAPHJNI_EXPORT GraphQLQueryBuilderHybrid
    : public jni::HybridClass<GraphQLQueryBuilderHybrid> {
 public:
  static constexpr const char* kJavaDescriptor = "Lcom/velkor/graphservice/GraphQLQueryBuilder;";
  GraphQLQueryBuilderHybrid(const mobile::graphstore::GraphSchema* schema, std::string first,
                            std::string second, std::string third,
                            std::shared_ptr<mobile::graphstore::TreeShape::Resolver> resolver,
                            jni::global_ref<jni::JClass> treeClass,
                            wemble::Optional<std::string> resultFieldName);
  ~GraphQLQueryBuilderHybrid() override;

  // Each parameter of the object by its key's text, replacing earlier values. Throws
  // wemble::TypeError for a value that is no object and for keys of other kinds.
  void setParameters(const wemble::dynamic& parameters);
  // A new query over a copy of the parameters.
  std::shared_ptr<graphql::SimpleGraphQLQuery> makeQuery() const;

  const std::string& queryName() const { return third_; }
  const jni::global_ref<jni::JClass>& treeClass() const { return treeClass_; }
  const wemble::Optional<std::string>& resultFieldName() const { return resultFieldName_; }

  static void registerNatives();

 private:
  const mobile::graphstore::GraphSchema* schema_;
  std::string first_;
  std::string second_;
  std::string third_;
  std::shared_ptr<mobile::graphstore::TreeShape::Resolver> resolver_;
  jni::global_ref<jni::JClass> treeClass_;
  wemble::Optional<std::string> resultFieldName_;
  std::map<std::string, wemble::dynamic> parameters_;
};

}  // namespace velkor::graphservice_jni
