/*
 * Checks how a broadcaster passes document events on to its listeners. Recorders append to a log
 * they share, so the order of its lines is the order of delivery, while raiseAll sends a long run
 * of events through the interface with the fixture's document and material. The tests cover the
 * delivery order, a listener that throws, an empty listener list and the broadcaster's shared
 * ownership of its listeners. The log has to outlive the recorders, because they hold only a
 * reference to it.
 */
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/fx/model/DocumentEvents.h"
#include "effects-framework/fx/model/Model.h"

namespace plimo::fx::model {
namespace {

// Records material changes and processor-parameter changes of whichever listener it is.
class Recording : public DocumentEventsBase {
 public:
  // The log is kept by reference and must outlive the recorder; the tests declare it before any
  // listener.
  Recording(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
  void onMaterialChanged(const MaterialBase& object, const int32_t& propertyId) override {
    log_.push_back(name_ + " material " + object.identifier + " " + std::to_string(propertyId));
  }
  void onProcessorParametersChanged(const std::shared_ptr<ShaderProcessor>& object) override {
    // A null processor is the tests' way to make a listener fail. The check comes before the push,
    // so a refused event leaves no line in the log.
    if (object == nullptr) throw std::runtime_error("refused");
    log_.push_back(name_ + " parameters " + object->identifier);
  }

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

// Raises every event once, in interface order.
void raiseAll(IDocumentEvents& events, const std::shared_ptr<Document>& document,
              const std::shared_ptr<DefaultMaterial>& material) {
  // The tests expect this id in the logged material lines.
  const int32_t id = 4;
  auto texture = std::make_shared<ImageTexture>();
  auto layer = std::make_shared<Layer>();
  auto prefab = std::make_shared<ObjPrefab>();
  auto font = std::make_shared<LocalFont>();
  auto sceneObject = std::make_shared<SceneObject>();
  // The aliasing constructor: the pointer leads to a member held inside the document but shares
  // the document's reference count. The member is never deleted on its own, and the document stays
  // alive as long as this pointer does.
  std::shared_ptr<ShaderProcessor> processor(document, &document->postprocessor);
  events.onStorageTextureChanged(*texture, id);
  events.onSubTextureChanged(*texture, id);
  events.onSequenceTextureChanged(*texture, id);
  events.onExternalTextureChanged(*texture, id);
  events.onDeepLinkTextureChanged(*texture, id);
  events.onSecondStorageTextureChanged(*texture, id);
  events.onMaterialChanged(*material, id);
  events.onPrefabChanged(*prefab, id);
  events.onFontChanged(*font, id);
  events.onSceneObjectChanged(*sceneObject, id);
  events.onLayerChanged(*layer, id);
  events.onLayerAdded(layer);
  events.onLayerRemoved(layer);
  events.onTextureAdded(texture);
  events.onTextureRemoved(texture);
  events.onMaterialAdded(material);
  events.onMaterialRemoved(material);
  events.onPrefabAdded(prefab);
  events.onPrefabRemoved(prefab);
  events.onFontAdded(font);
  events.onFontRemoved(font);
  events.onSceneObjectAdded(sceneObject);
  events.onSceneObjectRemoved(sceneObject);
  events.onProcessorChanged(processor);
  events.onProcessorParametersChanged(processor);
  events.onFaceDistortionChanged(document);
}

class DocumentEventsTest : public ::testing::Test {
 protected:
  // These two names are what the recorders write to the log, so the expected lines depend on them.
  DocumentEventsTest() {
    document_->postprocessor.identifier = "post";
    material_->identifier = "skin";
  }

  std::shared_ptr<Document> document_ = std::make_shared<Document>();
  std::shared_ptr<DefaultMaterial> material_ = std::make_shared<DefaultMaterial>();
};

TEST_F(DocumentEventsTest, BroadcastReachesListenersInOrder) {
  std::vector<std::string> log;
  auto a = std::make_shared<Recording>("A", log);
  auto b = std::make_shared<Recording>("B", log);
  DocumentEventsBroadcaster broadcaster({a, b});
  broadcaster.onMaterialChanged(*material_, 3);
  EXPECT_EQ(log, (std::vector<std::string>{"A material skin 3", "B material skin 3"}));

  // Events a listener does not override do nothing.
  log.clear();
  // Only two of the raised events are overridden by the recorders, which gives four lines for two
  // listeners. The lines are grouped by event and not by listener: A and B both hear of the
  // material before either hears of the parameters.
  raiseAll(broadcaster, document_, material_);
  EXPECT_EQ(log, (std::vector<std::string>{"A material skin 4", "B material skin 4",
                                           "A parameters post", "B parameters post"}));

  // A throwing listener stops the broadcast.
  log.clear();
  // The null processor makes A throw before it logs, and the exception travels through the
  // broadcaster to the caller.
  EXPECT_THROW(broadcaster.onProcessorParametersChanged(nullptr), std::runtime_error);
  EXPECT_TRUE(log.empty());
}

// There is nothing to compare: the test passes if no event throws or crashes without listeners.
TEST_F(DocumentEventsTest, EmptyBroadcasterAcceptsEverything) {
  DocumentEventsBroadcaster broadcaster({});
  raiseAll(broadcaster, document_, material_);
}

TEST_F(DocumentEventsTest, ListenersAreSharedAndKeptAlive) {
  std::vector<std::string> log;
  auto a = std::make_shared<Recording>("A", log);
  // Watches the recorder's lifetime without prolonging it.
  std::weak_ptr<Recording> weak = a;
  {
    std::vector<std::shared_ptr<IDocumentEvents>> listeners{a};
    DocumentEventsBroadcaster broadcaster(listeners);
    // The list and then the test's own pointer are dropped, which leaves the broadcaster as the
    // only owner. It must have kept its own copies of the pointers for the recorder to survive
    // this.
    listeners.clear();
    a.reset();
    EXPECT_FALSE(weak.expired());
    broadcaster.onProcessorParametersChanged(
        std::shared_ptr<ShaderProcessor>(document_, &document_->postprocessor));
  }
  // The broadcaster went out of scope at the brace and released the last reference. The log
  // belongs to the test, so the recorder's line can still be read.
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(log, std::vector<std::string>{"A parameters post"});
}

}  // namespace
}  // namespace plimo::fx::model
