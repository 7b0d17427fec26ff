/*
 * Runs the HTTP client and asset services over Java implementations, with a loopback server to
 * answer the requests. A test makes a Java object, creates the native service from it, and reads
 * from the object's log what Java was asked. Answers come back through a future or through the
 * state of an asset, and the tests bring them about by joining Java's work or by sending chunks
 * themselves. The last test gets both services from the host instead and counts the creates and
 * destroys Java sees.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "native/rivozorevoder/services/asset/AssetServiceAndroid.h"
#include "native/rivozorevoder/services/networking/HTTPClientServiceAndroid.h"
#include "native/rivozorevoder/tests/ServicesJvm.h"
#include "testing/http/LoopbackHttpServer.h"

namespace plimo::services::android::testing {
namespace {

// Cut to what a single read returned, so a short read shows up as missing text and not as trailing
// zero bytes.
std::string readAll(platform::IInputStream& stream) {
  std::string bytes(stream.size(), '\0');
  bytes.resize(stream.read(bytes.data(), static_cast<uint32_t>(bytes.size())));
  return bytes;
}

class NetworkingAssetTest : public ServicesJvmTest {
 protected:
  // Takes the class name with slashes, without the L and semicolon of a descriptor, and uses the
  // constructor without arguments.
  jobject newJava(const char* name) {
    jclass type = env_->FindClass(name);
    jobject object = env_->NewObject(type, env_->GetMethodID(type, "<init>", "()V"));
    EXPECT_FALSE(env_->ExceptionCheck());
    return object;
  }
  // The request test expects its future to be ready right after this, with no wait of its own.
  void join(jobject java) {
    env_->CallVoidMethod(java, env_->GetMethodID(classOf(java), "join", "()V"));
    ASSERT_FALSE(env_->ExceptionCheck());
  }
  std::string seen(jobject java) { return callText(java, "seenLog", "()Ljava/lang/String;"); }
  jbyteArray bytes(const std::string& data) {
    jbyteArray array = env_->NewByteArray(static_cast<jsize>(data.size()));
    env_->SetByteArrayRegion(array, 0, static_cast<jsize>(data.size()),
                             reinterpret_cast<const jbyte*>(data.data()));
    return array;
  }
  // The length travels apart from the buffer, so a test can make the two disagree.
  std::string chunk(jobject java, jbyteArray buffer, jint length, bool completed) {
    return callText(java, "chunkOnThread", "([BIZ)Ljava/lang/String;", buffer, length,
                    static_cast<jboolean>(completed));
  }

  // Each test has a fixture of its own and so a new server: paths and recorded requests do not
  // carry over.
  testsupport::LoopbackHttpServer server_;
};

constexpr const char* kHttpImpl =
    "com/velkor/lensway/rivozorevoder/services/networking/implementation/HTTPClientServiceImpl";
constexpr const char* kAssetImpl =
    "com/velkor/lensway/rivozorevoder/services/asset/implementation/AssetServiceImpl";

TEST_F(NetworkingAssetTest, RequestsReachTheServerWithTheirHeadersInOrderAndAnswerLater) {
  jobject java = newJava(kHttpImpl);
  auto http = HTTPClientServiceAndroid::create(java);
  server_.set("/a", testsupport::Resource{"hello"});
  // X-One comes twice with X-Two in between, so a step that merged or sorted the names would show
  // in Java's log.
  HTTPRequest request{
      "POST", server_.url("/a"), "payload", {{"X-One", "1"}, {"X-Two", "2"}, {"X-One", "3"}}};
  std::future<std::shared_ptr<HTTPResponse>> future = http->sendRequest(request);
  join(java);
  ASSERT_TRUE(isReady(future));
  std::shared_ptr<HTTPResponse> response = future.get();
  EXPECT_EQ(response->statusCode, 200);
  EXPECT_EQ(readAll(*response->content), "hello");
  // Names and values are matched by position: the third name, X-One, belongs to the third value,
  // 3.
  EXPECT_EQ(seen(java),
            "POST " + server_.url("/a") + " body=\"payload\" names=X-One|X-Two|X-One values=1|2|3");
  std::vector<testsupport::SeenRequest> requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, "payload");
  EXPECT_EQ(requests[0].header("X-Two"), "2");
}

TEST_F(NetworkingAssetTest, StatusesAndEmptyBodiesAreOrdinaryAnswers) {
  jobject java = newJava(kHttpImpl);
  auto http = HTTPClientServiceAndroid::create(java);
  server_.set("/empty", testsupport::Resource{""});
  testsupport::Resource failing;
  failing.status = 500;
  server_.set("/fail", failing);
  // Nothing is set for /missing, hence the 404. An error status still fulfils the future with a
  // response; it does not make get throw.
  const std::pair<std::string, int> cases[] = {{"/empty", 200}, {"/missing", 404}, {"/fail", 500}};
  for (const auto& [path, status] : cases) {
    SCOPED_TRACE(path);
    std::future<std::shared_ptr<HTTPResponse>> future =
        http->sendRequest(HTTPRequest{"GET", server_.url(path), "", {}});
    join(java);
    std::shared_ptr<HTTPResponse> response = future.get();
    EXPECT_EQ(response->statusCode, status);
    ASSERT_NE(response->content, nullptr);
    // The server answers a set status with an empty body.
    if (path != "/missing") {
      EXPECT_EQ(response->content->size(), 0u);
    }
  }
  // No headers: two empty arrays; an empty body: an empty string, not null.
  EXPECT_NE(seen(java).find("GET " + server_.url("/empty") + " body=\"\" names= values="),
            std::string::npos);
}

TEST_F(NetworkingAssetTest, AThrowingOrSilentJavaSideGivesNoFutureOrABrokenOne) {
  jobject java = newJava(kHttpImpl);
  auto http = HTTPClientServiceAndroid::create(java);
  // With this flag Java throws inside the call, so sendRequest itself throws and the caller has no
  // future to wait on.
  env_->SetBooleanField(java, env_->GetFieldID(classOf(java), "throwing", "Z"), true);
  EXPECT_EQ(errorOf([&] {
              http->sendRequest(HTTPRequest{"GET", server_.url("/x"), "", {}});
            }),
            "java.lang.IllegalStateException: no network");
  env_->SetBooleanField(java, env_->GetFieldID(classOf(java), "throwing", "Z"), false);
  // Here Java takes the request and never answers. The promise breaks only once it is destroyed,
  // so the test keeps collecting garbage until the future becomes ready.
  env_->SetBooleanField(java, env_->GetFieldID(classOf(java), "dropping", "Z"), true);
  auto future = http->sendRequest(HTTPRequest{"GET", server_.url("/x"), "", {}});
  collectUntil([&] { return isReady(future); });
  try {
    future.get();
    ADD_FAILURE() << "no exception";
  } catch (const std::future_error& e) {
    // Destroying a promise that was never fulfilled makes get throw broken_promise, so the caller
    // is not left waiting forever.
    EXPECT_EQ(e.code(), std::future_errc::broken_promise);
  }
}

TEST_F(NetworkingAssetTest, AVideoIsAvailableAtOnceWithItsNameAndJavaIsNotAsked) {
  jobject java = newJava(kAssetImpl);
  auto assets = AssetServiceAndroid::create(java);
  // Neither the capitals in the extension nor the query behind it keep the name from counting as a
  // video. The stream then holds the name itself, not the video's bytes.
  std::shared_ptr<IExternalAsset> asset = assets->getAsset("Clips/Intro.MP4?v=2");
  EXPECT_EQ(asset->getState(), IExternalAsset::State::AVAILABLE);
  EXPECT_EQ(readAll(*asset->getStream()), "Clips/Intro.MP4?v=2");
  EXPECT_EQ(assets->getAsset("a.mp4")->getMediaType()->get(), "video/*");
  EXPECT_EQ(seen(java), "");
}

TEST_F(NetworkingAssetTest, OtherAssetsArriveInChunksFromJava) {
  jobject java = newJava(kAssetImpl);
  auto assets = AssetServiceAndroid::create(java);
  std::shared_ptr<IExternalAsset> image = assets->getAsset("face.png");
  EXPECT_EQ(image->getState(), IExternalAsset::State::PENDING);
  // Only the first 3 of the 5 bytes count, so the XX never reaches the asset.
  EXPECT_EQ(chunk(java, bytes("abcXX"), 3, false), "");
  EXPECT_EQ(image->getState(), IExternalAsset::State::PENDING);
  // A length beyond the buffer takes the buffer alone.
  EXPECT_EQ(chunk(java, bytes("de"), 40, true), "");
  ASSERT_EQ(image->getState(), IExternalAsset::State::AVAILABLE);
  // The 3 bytes of the first chunk and the 2 of the second, in the order they came.
  EXPECT_EQ(readAll(*image->getStream()), "abcde");

  std::shared_ptr<IExternalAsset> other = assets->getAsset("notes");
  // A null buffer with completed set ends the asset empty: it is available with 0 bytes, not
  // failed.
  EXPECT_EQ(chunk(java, nullptr, 0, true), "");
  ASSERT_EQ(other->getState(), IExternalAsset::State::AVAILABLE);
  EXPECT_EQ(other->getStream()->size(), 0u);
  // The name decides the type Java is asked for: image for .png, anything at all for a name
  // without an extension.
  EXPECT_EQ(seen(java), "face.png image/*,notes */*");
}

TEST_F(NetworkingAssetTest, AFailedAssetSaysSo) {
  jobject java = newJava(kAssetImpl);
  auto assets = AssetServiceAndroid::create(java);
  std::shared_ptr<IExternalAsset> asset = assets->getAsset("b.jpg");
  EXPECT_EQ(
      callText(java, "failOnThread", "(Ljava/lang/String;)Ljava/lang/String;", javaString("gone")),
      "");
  EXPECT_EQ(asset->getState(), IExternalAsset::State::FAILED);
  // A failed asset throws when asked for its stream; it does not give an empty one that could pass
  // for an empty file.
  EXPECT_EQ(errorOf([&] { asset->getStream(); }), "Downloadable assed not available");
  // As with requests, an exception in Java's own call comes out of getAsset, so no asset is left
  // pending.
  env_->SetBooleanField(java, env_->GetFieldID(classOf(java), "throwing", "Z"), true);
  EXPECT_EQ(errorOf([&] { assets->getAsset("c.png"); }),
            "java.lang.IllegalStateException: no assets");
}

TEST_F(NetworkingAssetTest, TheHostMakesBothServicesOnFirstUseAndAsksAgainAfterDestroy) {
  setHostAnswer(1);
  // A null answer from Java is passed on but not remembered: the next get asks again.
  EXPECT_EQ(host_->getHTTPClientService(), nullptr);
  setHostAnswer(0);
  auto http = host_->getHTTPClientService();
  ASSERT_NE(http, nullptr);
  EXPECT_EQ(host_->getHTTPClientService(), http);
  auto assets = host_->getAssetService();
  ASSERT_NE(assets, nullptr);
  host_->stopEffect();
  host_->destroyAssetService();
  EXPECT_NE(host_->getAssetService(), nullptr);
  // Two creates for three gets: the one answered with null and the one that succeeded; the third
  // get reused the service held.
  EXPECT_EQ(hostCallsOf("createHTTP"), "createHTTPClientService,createHTTPClientService");
  EXPECT_EQ(hostCallsOf("destroyHTTP"), "destroyHTTPClientService");
  EXPECT_EQ(hostCallsOf("createAsset"), "createAssetService,createAssetService");
  // The stop and the explicit destroy together tell Java only once.
  EXPECT_EQ(hostCallsOf("destroyAsset"), "destroyAssetService");
}

}  // namespace
}  // namespace plimo::services::android::testing
