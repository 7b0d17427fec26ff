// A network file read, then run as both init and predict net on a small input: reading and
// running either work or raise EnforceNotMet, within the workspace budget and so the fuzzer's
// memory limit; what the reader made stays within what its input allows, and the work of each
// run within the work budget, so the fuzzer's time limit.
#include <cstdlib>
#include <string>
#include <vector>

#include <nivra/nivra.h>

// The instrumented build runs a network many times slower than a phone: a lower budget of work
// keeps every input within the fuzzer's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  nivra::FLAGS_nivra_max_work_per_run = int64_t{1} << 25;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nivra::NetDef net;
  if (!net.ParseFromString(std::string(reinterpret_cast<const char*>(data), size))) return 0;
  if (static_cast<uint64_t>(net.bytes()) > 16 * uint64_t{size} + (64 << 10)) std::abort();
  try {
    nivra::Predictor predictor(net, net);
    nivra::TensorCPU input;
    input.Resize({1, 3, 4, 4});
    float* values = input.mutable_data<float>();
    for (int i = 0; i < 48; ++i) values[i] = static_cast<float>(i) / 48.0f;
    std::vector<nivra::TensorCPU*> inputs(net.external_input.size(), &input);
    std::vector<nivra::TensorCPU*> outputs;
    predictor.run(inputs, &outputs);
    if (predictor.ws()->bytes() > nivra::kWorkspaceBudget) std::abort();
  } catch (const nivra::EnforceNotMet&) {
  }
  return 0;
}
