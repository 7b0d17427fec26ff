// One request of each kind the files API client makes, as a table tests walk: every request
// class once, the two that carry content also as media uploads, and a file's content download.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/fenwel_api/fenwel_api.h"
#include "sparrin/clients/cpp/data/data_reader.h"
#include "testing/filesync/fake_cloud.h"

namespace brannic::testing {

struct ApiRequestKind {
  const char* name;
  // Where it goes, below the service's root url.
  const char* path;
  std::function<std::unique_ptr<fenwel_api::FenwelApiRequest>(
      fenwel_api::FenwelApiService*, sparrin::client::AuthorizationCredential*)>
      make;
};

inline std::vector<ApiRequestKind> ApiRequestKinds() {
  using fenwel_api::FenwelApiService;
  using sparrin::client::AuthorizationCredential;
  using sparrin::client::NewInMemoryDataReaderOwningString;
  auto file = [] {
    auto made = fenwel_api::File::New();
    (*made->MutableValue())["title"] = "a";
    return made;
  };
  auto team = [] {
    auto made = fenwel_api::TeamFenwel::New();
    (*made->MutableValue())["name"] = "t";
    return made;
  };
  using Made = std::unique_ptr<fenwel_api::FenwelApiRequest>;
  return {
      {"about get", "fenwel/apiv2/about",
       [](FenwelApiService* s, AuthorizationCredential* c) -> Made {
         return s->about().NewGet(c);
       }},
      {"changes list", "fenwel/apiv2/changes",
       [](FenwelApiService* s, AuthorizationCredential* c) -> Made {
         return s->changes().NewList(c);
       }},
      {"files copy", "fenwel/apiv2/files/f1/copy",
       [file](FenwelApiService* s, AuthorizationCredential* c) -> Made {
         return s->files().NewCopy(c, "f1", *file());
       }},
      {"files delete", "fenwel/apiv2/files/f1",
       [](FenwelApiService* s, AuthorizationCredential* c) -> Made {
         return s->files().NewDelete(c, "f1");
       }},
      {"files generateIds", "fenwel/apiv2/files/generateIds",
       [](FenwelApiService* s, AuthorizationCredential* c) -> Made {
         return s->files().NewGenerateIds(c);
       }},
      {"files get", "fenwel/apiv2/files/f1",
       [](FenwelApiService* s, AuthorizationCredential* c) -> Made {
         return s->files().NewGet(c, "f1");
       }},
      {"files get content", "fenwel/apiv2/files/f1",
       [](FenwelApiService* s, AuthorizationCredential* c) -> Made {
         auto request = s->files().NewGet(c, "f1");
         request->set_use_media_download(true);
         return request;
       }},
      {"files insert", "fenwel/apiv2/files",
       [file](FenwelApiService* s, AuthorizationCredential* c) -> Made {
         return s->files().NewInsert(c, file().get(), "", nullptr);
       }},
      {"files insert with content", "upload/fenwel/apiv2/files",
       [file](FenwelApiService* s, AuthorizationCredential* c) -> Made {
         return s->files().NewInsert(c, file().get(), "text/plain",
                                     NewInMemoryDataReaderOwningString("content"));
       }},
      {"files list", "fenwel/apiv2/files",
       [](FenwelApiService* s, AuthorizationCredential* c) -> Made {
         return s->files().NewList(c);
       }},
      {"files remove", "fenwel/apiv2/files/f1/remove",
       [](FenwelApiService* s, AuthorizationCredential* c) -> Made {
         return s->files().NewRemove(c, "f1");
       }},
      {"files update", "fenwel/apiv2/files/f1",
       [file](FenwelApiService* s, AuthorizationCredential* c) -> Made {
         return s->files().NewUpdate(c, "f1", file().get(), "", nullptr);
       }},
      {"files update with content", "upload/fenwel/apiv2/files/f1",
       [](FenwelApiService* s, AuthorizationCredential* c) -> Made {
         return s->files().NewUpdate(c, "f1", nullptr, "text/plain",
                                     NewInMemoryDataReaderOwningString("content"));
       }},
      {"revisions list", "fenwel/apiv2/files/f1/revisions",
       [](FenwelApiService* s, AuthorizationCredential* c) -> Made {
         return s->revisions().NewList(c, "f1");
       }},
      {"settings list", "fenwel/apiv2/settings",
       [](FenwelApiService* s, AuthorizationCredential* c) -> Made {
         return s->settings().NewList(c);
       }},
      {"teamfenwels delete", "fenwel/apiv2/teamfenwels/t1",
       [](FenwelApiService* s, AuthorizationCredential* c) -> Made {
         return s->teamfenwels().NewDelete(c, "t1");
       }},
      {"teamfenwels get", "fenwel/apiv2/teamfenwels/t1",
       [](FenwelApiService* s, AuthorizationCredential* c) -> Made {
         return s->teamfenwels().NewGet(c, "t1");
       }},
      {"teamfenwels insert", "fenwel/apiv2/teamfenwels/r1",
       [team](FenwelApiService* s, AuthorizationCredential* c) -> Made {
         return s->teamfenwels().NewInsert(c, "r1", *team());
       }},
      {"teamfenwels list", "fenwel/apiv2/teamfenwels",
       [](FenwelApiService* s, AuthorizationCredential* c) -> Made {
         return s->teamfenwels().NewList(c);
       }},
      {"teamfenwels update", "fenwel/apiv2/teamfenwels/t1",
       [team](FenwelApiService* s, AuthorizationCredential* c) -> Made {
         return s->teamfenwels().NewUpdate(c, "t1", *team());
       }},
  };
}

// Clears `cloud`'s log and answers the next request for `path` with a `code` redirect
// to the same path on the second host.
inline void ScriptRedirectToSecondHost(FakeCloud* cloud, const std::string& path, int code) {
  cloud->Log(true);
  Json::Value redirect;
  redirect[0]["status"] = code;
  redirect[0]["headers"]["Location"] = cloud->SecondHostUrl(path);
  cloud->Script(path, redirect);
}

// The Authorization values of the requests in `log` that reached the second host.
inline std::vector<std::string> SecondHostAuthorizations(const Json::Value& log) {
  std::vector<std::string> found;
  for (const Json::Value& entry : log) {
    if (!entry.isMember("host")) continue;
    for (const Json::Value& header : entry["headers"]) {
      if (header[0].asString() == "Authorization") found.push_back(header[1].asString());
    }
  }
  return found;
}

}  // namespace brannic::testing
