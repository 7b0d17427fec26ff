// A viewport for script-module tests: it draws nothing and answers the visibility question from
// a set of objects the test marks visible; every other operation is inert.
#pragma once

#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "effects-framework/fx/IViewport.h"

namespace plimo::fxtest {

// setVisible fills the set that isObjectInView reads. The node, effect and session getters return
// null and the hit tests find nothing, so code under test has to cope with a viewport that has no
// effect or camera.
class FakeViewport : public fx::IViewport {
 public:
  // Objects start out not visible. Marking one twice or clearing an unmarked one changes nothing.
  void setVisible(const fx::model::SceneObjectBase* object, bool visible) {
    if (visible) {
      visible_.insert(object);
    } else {
      visible_.erase(object);
    }
  }
  // How often isObjectInView was asked.
  int queries() const { return queries_; }

  // Looks the address up without dereferencing it, so null is out of view unless the test marked
  // it. Each call counts, whatever the answer.
  bool isObjectInView(const fx::model::SceneObjectBase* object) override {
    ++queries_;
    return visible_.count(object) != 0;
  }

  void setConfiguration(const fx::ViewportConfig&) override {}
  void render(const fx::ViewportRenderInput&) override {}
  void setVisibilityFilter(std::shared_ptr<fx::IVisibilityFilter>) override {}
  std::shared_ptr<tree::Node> hitTestFirst(int, int, const std::shared_ptr<tree::Node>&) override {
    return nullptr;
  }
  std::vector<scene::Hit> hitTest(int, int, const std::shared_ptr<tree::Node>&) override {
    return {};
  }
  std::vector<scene::Hit> hitTestAll(int, int, const std::shared_ptr<tree::Node>&) override {
    return {};
  }
  std::shared_ptr<fx::BaseEffect> currentEffect() const override { return nullptr; }
  std::pair<uint32_t, uint32_t> outputSize() const override { return {0, 0}; }
  renderer::Config rendererConfig() const override { return renderer::Config(); }
  std::shared_ptr<fx::RenderSession> renderSession() const override { return nullptr; }
  void setCameraNodes(std::shared_ptr<tree::Node>, std::shared_ptr<tree::Node>) override {}
  std::shared_ptr<tree::Node> auxNode() const override { return nullptr; }
  std::shared_ptr<tree::Node> cameraNode() const override { return nullptr; }
  bool isInView(const std::shared_ptr<tree::Node>&) override { return false; }
  // Changes made through this reference persist until the next call, unlike changes to the
  // configuration, which is returned by value.
  scene::ViewParams& viewParams() override { return viewParams_; }
  void setExtraObject(std::shared_ptr<void>) override {}

 private:
  // Bare addresses, which do not keep the marked objects alive.
  std::set<const fx::model::SceneObjectBase*> visible_;
  int queries_ = 0;
  scene::ViewParams viewParams_;
};

}  // namespace plimo::fxtest
