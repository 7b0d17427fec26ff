// Small segmentation networks written by tests: an init network that fills "spatial_dim" and
// the weights, and a predict network computing a 1 x 1 convolution of the three input
// channels plus a bias, optionally clipped, as the mask.
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdlib.h>
#include <string>
#include <utility>
#include <vector>

#include <nivra/nivra.h>

#include "testing/files/TempDir.h"

namespace testsupport {

inline nivra::Argument intsArg(const char* name, std::vector<int64_t> values) {
  nivra::Argument arg;
  arg.name = name;
  arg.ints = std::move(values);
  return arg;
}
inline nivra::Argument floatsArg(const char* name, std::vector<float> values) {
  nivra::Argument arg;
  arg.name = name;
  arg.floats = std::move(values);
  return arg;
}
inline nivra::Argument floatArg(const char* name, float value) {
  nivra::Argument arg;
  arg.name = name;
  arg.f = value;
  return arg;
}

inline nivra::OperatorDef fillOp(const std::string& output, std::vector<int64_t> shape,
                                 std::vector<float> values) {
  nivra::OperatorDef op;
  op.type = "GivenTensorFill";
  op.output = {output};
  op.arg = {intsArg("shape", std::move(shape)), floatsArg("values", std::move(values))};
  return op;
}

inline nivra::OperatorDef sigmoidOp(const std::string& input, const std::string& output) {
  nivra::OperatorDef op;
  op.type = "Sigmoid";
  op.input = {input};
  op.output = {output};
  return op;
}

// A one-value fill "y0", then `count` Sigmoids, each from the blob before into one of its own.
inline nivra::NetDef sigmoidChain(int count) {
  nivra::NetDef net;
  net.op.push_back(fillOp("y0", {1}, {0.5f}));
  for (int i = 1; i <= count; ++i) {
    net.op.push_back(sigmoidOp("y" + std::to_string(i - 1), "y" + std::to_string(i)));
  }
  return net;
}

struct SegmentationNet {
  int width = 8;
  int height = 6;
  // Mask = clip(wy * Y' + wu * U + wv * V + bias, 0, 1).
  float wy = 0, wu = 0, wv = 0, bias = 0;
  bool clip = true;

  nivra::NetDef initNet() const {
    nivra::NetDef net;
    nivra::OperatorDef dims;
    dims.type = "GivenTensorIntFill";
    dims.output = {"spatial_dim"};
    dims.arg = {intsArg("shape", {2}), intsArg("values", {width, height})};
    net.op.push_back(dims);
    net.op.push_back(fillOp("w", {1, 3, 1, 1}, {wy, wu, wv}));
    net.op.push_back(fillOp("b", {1}, {bias}));
    return net;
  }
  nivra::NetDef predictNet() const {
    nivra::NetDef net;
    net.external_input = {"data"};
    nivra::OperatorDef conv;
    conv.type = "Conv";
    conv.input = {"data", "w", "b"};
    conv.output = {"mask"};
    net.op.push_back(conv);
    if (clip) {
      nivra::OperatorDef c;
      c.type = "Clip";
      c.input = {"mask"};
      c.output = {"mask"};
      c.arg = {floatArg("min", 0), floatArg("max", 1)};
      net.op.push_back(c);
    }
    net.external_output = {"mask"};
    return net;
  }
};

// A GivenTensorIntFill of `count` zeros into `output`: a byte a value in a file, eight in the
// network read from it and four in the tensor it makes.
inline nivra::OperatorDef denseIntFill(const std::string& output, int64_t count) {
  nivra::OperatorDef op;
  op.type = "GivenTensorIntFill";
  op.output = {output};
  op.arg = {intsArg("shape", {count}),
            intsArg("values", std::vector<int64_t>(static_cast<size_t>(count), 0))};
  return op;
}

// A segmentation pair whose files are dense: the init network also fills `initValues` ints,
// and the predict network's first operator carries `predictValues` ints it does not use.
inline std::pair<nivra::NetDef, nivra::NetDef> denseNetworks(const SegmentationNet& shape,
                                                             int64_t initValues,
                                                             int64_t predictValues) {
  std::pair<nivra::NetDef, nivra::NetDef> nets{shape.initNet(), shape.predictNet()};
  nets.first.op.push_back(denseIntFill("dense", initValues));
  nets.second.op[0].arg.push_back(
      intsArg("unused", std::vector<int64_t>(static_cast<size_t>(predictValues), 0)));
  return nets;
}

// A segmentation pair shaped like a real model's: the init network's fills carry `weightValues`
// float weights (four bytes a value in a file, in the network read from it and in the tensors
// it makes), in fills of at most 4 Mi values; the predict network stays small.
inline std::pair<nivra::NetDef, nivra::NetDef> weightedNetworks(const SegmentationNet& shape,
                                                                int64_t weightValues) {
  constexpr int64_t kFillValues = int64_t{4} << 20;
  std::pair<nivra::NetDef, nivra::NetDef> nets{shape.initNet(), shape.predictNet()};
  for (int64_t made = 0, i = 0; made < weightValues; ++i) {
    const int64_t count = std::min(kFillValues, weightValues - made);
    nets.first.op.push_back(fillOp("weights" + std::to_string(i), {count},
                                   std::vector<float>(static_cast<size_t>(count), 0.25f)));
    made += count;
  }
  return nets;
}

// A fresh directory for the network files, removed with them at the end of the scope.
class NetworkDir : public TempDir {
 public:
  NetworkDir() : TempDir("nivra") {}
};

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// Writes both networks into `directory`; returns {init path, predict path}.
inline std::pair<std::string, std::string> writeNetworks(const std::string& directory,
                                                         const nivra::NetDef& init,
                                                         const nivra::NetDef& predict) {
  const std::string initPath = directory + "/init.pb";
  const std::string predictPath = directory + "/predict.pb";
  writeFile(initPath, init.SerializeAsString());
  writeFile(predictPath, predict.SerializeAsString());
  return {initPath, predictPath};
}

}  // namespace testsupport
