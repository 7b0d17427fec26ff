/*
 * Checks the network format, the predictor and error reporting on networks small enough to work
 * out by hand. Definitions go through the wire form and back, then are run by a Predictor, which
 * runs its init network while being constructed and its predict network on each run call. Results
 * are read from the workspace's blobs or from the output pointers that run fills in. Broken
 * definitions must raise EnforceNotMet.
 */
#include <cmath>

#include <gtest/gtest.h>
#include <nivra/nivra.h>

#include "testing/nivra/TestNetworks.h"

namespace nivra {
namespace {

TEST(NivraTest, NetDefRoundTripsThroughItsWireForm) {
  testsupport::SegmentationNet shape;
  shape.wy = 1.5f;
  NetDef init = shape.initNet();
  init.name = "init";
  NetDef read;
  ASSERT_TRUE(read.ParseFromString(init.SerializeAsString()));
  EXPECT_EQ(read.name, "init");
  ASSERT_EQ(read.op.size(), 3u);
  EXPECT_EQ(read.op[0].type, "GivenTensorIntFill");
  EXPECT_EQ(read.op[0].output, std::vector<std::string>{"spatial_dim"});
  EXPECT_EQ(read.op[1].arg[1].floats, (std::vector<float>{1.5f, 0, 0}));
  EXPECT_EQ(read.op[0].arg[1].ints, (std::vector<int64_t>{8, 6}));
  // Comparing the bytes also covers what the checks above don't name, such as the third operator.
  EXPECT_EQ(read.SerializeAsString(), init.SerializeAsString());
  // Unpacked repeated numbers and unknown fields of every wire type are read too.
  const std::string handmade =
      std::string("\x0a\x01n", 3) +  // name "n"
      std::string(
          "\x12\x10\x22\x04"
          "Clip"
          "\x2a\x08\x0a\x01m\x15",
          14) +                                                 // op Clip, arg m ...
      std::string("\x00\x00\x80\x3f", 4) +                      // ... f = 1
      std::string("\x48\x05", 2) +                              // unknown varint 9
      std::string("\x51\x01\x02\x03\x04\x05\x06\x07\x08", 9) +  // unknown fixed64 10
      std::string("\x5d\x01\x02\x03\x04", 5);                   // unknown fixed32 11
  // The op's length of 16 covers 6 bytes of type and 10 of argument, the last four being 1.0f in
  // little-endian order. The unknown fields follow at the network's own level, so the reader has
  // to step over each by its wire type.
  NetDef parsed;
  ASSERT_TRUE(parsed.ParseFromString(handmade));
  EXPECT_EQ(parsed.name, "n");
  ASSERT_EQ(parsed.op.size(), 1u);
  EXPECT_EQ(parsed.op[0].type, "Clip");
  ASSERT_EQ(parsed.op[0].arg.size(), 1u);
  EXPECT_EQ(parsed.op[0].arg[0].f, 1.0f);
}

TEST(NivraTest, PredictorRunsTheInitNetThenThePredictNet) {
  testsupport::SegmentationNet shape;
  shape.width = 2;
  shape.height = 1;
  shape.wy = 2;
  shape.wu = -1;
  shape.bias = 0.25f;
  shape.clip = false;
  Predictor predictor(shape.initNet(), shape.predictNet(), nullptr);
  const TensorCPU& dims = predictor.ws()->GetBlob("spatial_dim")->Get<TensorCPU>();
  EXPECT_EQ(dims.data<int32_t>()[0], 2);
  // The fill made int32 values, and reading them as another type raises instead of reinterpreting
  // the bytes.
  EXPECT_THROW(dims.data<float>(), EnforceNotMet);
  TensorCPU input;
  input.Resize({1, 3, 1, 2});
  float* x = input.mutable_data<float>();
  // Values lie plane by plane, two pixels each: {1, 2}, {10, 20}, {100, 200}. With weights 2 and
  // -1 and bias 0.25, the first pixel gives 2 - 10 + 0.25 = -7.75; the third plane adds nothing.
  const float values[] = {1, 2, 10, 20, 100, 200};
  std::copy(values, values + 6, x);
  std::vector<TensorCPU*> outputs;
  ASSERT_TRUE(predictor.run({&input}, &outputs));
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_EQ(outputs[0]->dims(), (std::vector<int64_t>{1, 1, 1, 2}));
  EXPECT_FLOAT_EQ(outputs[0]->data<float>()[0], 2 * 1 - 10 + 0.25f);
  EXPECT_FLOAT_EQ(outputs[0]->data<float>()[1], 2 * 2 - 20 + 0.25f);
  // Sigmoid and Clip.
  NetDef squash;
  squash.external_input = {"x"};
  OperatorDef sigmoid;
  sigmoid.type = "Sigmoid";
  sigmoid.input = {"x"};
  sigmoid.output = {"y"};
  OperatorDef clip;
  clip.type = "Clip";
  clip.input = {"y"};
  // Clip writes over its own input, so "y" ends up holding the clipped values.
  clip.output = {"y"};
  clip.arg = {testsupport::floatArg("max", 0.6f)};
  squash.op = {sigmoid, clip};
  squash.external_output = {"y"};
  Predictor second(NetDef(), squash);
  TensorCPU in;
  in.Resize({3});
  float* v = in.mutable_data<float>();
  // Sigmoid gives 0.5, nearly 0 and nearly 1; with only "max" set, Clip changes just the last, to
  // 0.6.
  v[0] = 0, v[1] = -100, v[2] = 100;
  // outputs still holds the first predictor's pointer, so run has to replace the list, not append
  // to it.
  ASSERT_TRUE(second.run({&in}, &outputs));
  EXPECT_FLOAT_EQ(outputs[0]->data<float>()[0], 0.5f);
  EXPECT_NEAR(outputs[0]->data<float>()[1], 0, 1e-6);
  EXPECT_FLOAT_EQ(outputs[0]->data<float>()[2], 0.6f);
  // The network names one external input, so running it with none is refused.
  EXPECT_THROW(second.run({}, &outputs), EnforceNotMet);
}

TEST(NivraTest, BrokenNetworksRaiseEnforceNotMet) {
  auto op = [](const char* type, std::vector<std::string> in, std::vector<Argument> args = {}) {
    OperatorDef o;
    o.type = type;
    o.input = std::move(in);
    o.output = {"out"};
    o.arg = std::move(args);
    return o;
  };
  const std::vector<OperatorDef> broken = {
      op("Unknown", {}),
      op("GivenTensorFill", {}, {testsupport::intsArg("shape", {2})}),
      op("GivenTensorFill", {},
         {testsupport::intsArg("shape", {3}), testsupport::floatsArg("values", {1, 2})}),
      op("GivenTensorFill", {},
         {testsupport::intsArg("shape", {-1}), testsupport::floatsArg("values", {})}),
      op("GivenTensorFill", {},
         {testsupport::intsArg("shape", {1 << 30, 1 << 30, 0}),
          testsupport::floatsArg("values", {})}),
      op("GivenTensorIntFill", {},
         {testsupport::intsArg("shape", {1}), testsupport::intsArg("values", {int64_t{1} << 40})}),
      op("Sigmoid", {"missing"}),
      op("Conv", {"missing", "w"}),
  };
  for (size_t i = 0; i < broken.size(); ++i) {
    NetDef init;
    // Each operator is alone in its init network, so one failure can't hide another, and the
    // constructor is what throws.
    init.op = {broken[i]};
    try {
      Predictor predictor(init, NetDef());
      ADD_FAILURE() << i;
    } catch (const EnforceNotMet& e) {
      EXPECT_FALSE(e.condition().empty()) << i;
      // rfind from position 0 matches only at the start, making this a prefix test.
      EXPECT_EQ(std::string(e.what()).rfind("[enforce fail] ", 0), 0u);
    }
  }
  // Nothing lives at address 8, so the pointer has to be refused without being read through.
  EXPECT_THROW(Predictor(NetDef(), NetDef(), reinterpret_cast<Workspace*>(8)), EnforceNotMet);
}

}  // namespace
}  // namespace nivra
