#include "nivra/nivra.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace nivra {

bool FLAGS_nivra_force_shared_col_buffer = false;

namespace {

constexpr int64_t kMaxElements = int64_t{1} << 28;
// All tensors of one workspace together; each operator's output passing its own checks must not
// add up to more than a phone can give.
constexpr int64_t kWorkspaceBudget = int64_t{256} << 20;

const Argument* findArg(const OperatorDef& op, const char* name) {
  for (const Argument& arg : op.arg) {
    if (arg.name == name) return &arg;
  }
  return nullptr;
}

// The product of `dims`, checked against the element limit at every step.
int64_t elementsOf(const std::vector<int64_t>& dims) {
  int64_t count = 1;
  for (int64_t d : dims) {
    NIVRA_ENFORCE(d >= 0, "negative dimension ", d);
    NIVRA_ENFORCE(d == 0 || count <= kMaxElements / d, "tensor too large");
    count *= d;
  }
  NIVRA_ENFORCE(count <= kMaxElements, "tensor too large");
  return count;
}

// An operator's output, sized before anything is allocated: within the tensor limit, no larger
// than `producible`, what its inputs can make, so a few bytes of network cannot ask for gigabytes
// of zeros, and within the workspace's budget. The budget counts every tensor the workspace holds
// now, the output blob's old one included: it lives until the finished output replaces it.
TensorCPU sizedOutput(const Workspace& ws, const OperatorDef& op, std::vector<int64_t> dims,
                      int64_t producible) {
  int64_t count = 1;
  for (int64_t d : dims) {
    NIVRA_ENFORCE(d >= 0, "operator ", op.type, " makes a negative dimension ", d);
    NIVRA_ENFORCE(d == 0 || count <= kMaxElements / d, "operator ", op.type, " output too large");
    count *= d;
  }
  NIVRA_ENFORCE(count <= kMaxElements, "operator ", op.type, " output too large");
  NIVRA_ENFORCE(count <= producible, "operator ", op.type, " output of ", count,
                " elements exceeds the ", producible, " its inputs can make");
  NIVRA_ENFORCE(op.output.size() == 1, "operator ", op.type, " needs one output");
  // Both element types are four bytes wide.
  const int64_t bytes = count * 4;
  const int64_t held = ws.bytes();
  NIVRA_ENFORCE(held <= kWorkspaceBudget - bytes, "operator ", op.type, " output of ", bytes,
                " bytes takes the workspace past its budget of ", kWorkspaceBudget, " bytes (",
                held, " held)");
  TensorCPU out;
  out.Resize(std::move(dims));
  return out;
}

// The finished output takes the place of whatever its blob held.
void storeOutput(Workspace& ws, const OperatorDef& op, TensorCPU&& out) {
  *ws.CreateBlob(op.output[0])->GetMutable<TensorCPU>() = std::move(out);
}

const TensorCPU& inputTensor(Workspace& ws, const OperatorDef& op, size_t index) {
  NIVRA_ENFORCE(op.input.size() > index, "operator ", op.type, " lacks input ", index);
  Blob* blob = ws.GetBlob(op.input[index]);
  NIVRA_ENFORCE(blob != nullptr, "missing blob ", op.input[index]);
  return blob->Get<TensorCPU>();
}

void runFill(Workspace& ws, const OperatorDef& op, bool integers) {
  const Argument* shape = findArg(op, "shape");
  const Argument* values = findArg(op, "values");
  NIVRA_ENFORCE(shape != nullptr && values != nullptr, "fill needs shape and values");
  const int64_t count = elementsOf(shape->ints);
  const size_t given = integers ? values->ints.size() : values->floats.size();
  NIVRA_ENFORCE(static_cast<uint64_t>(count) == given, "fill values do not match the shape");
  TensorCPU out = sizedOutput(ws, op, shape->ints, count);
  if (integers) {
    int32_t* data = out.mutable_data<int32_t>();
    for (size_t i = 0; i < given; ++i) {
      const int64_t v = values->ints[i];
      NIVRA_ENFORCE(
          v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max(),
          "int32 value out of range");
      data[i] = static_cast<int32_t>(v);
    }
  } else {
    std::copy(values->floats.begin(), values->floats.end(), out.mutable_data<float>());
  }
  storeOutput(ws, op, std::move(out));
}

void runConv(Workspace& ws, const OperatorDef& op) {
  const Argument* kernel = findArg(op, "kernel");
  NIVRA_ENFORCE(kernel == nullptr || (kernel->i && *kernel->i == 1), "only 1 x 1 kernels");
  // The output is made apart and stored last, so it may replace an input blob.
  const TensorCPU& x = inputTensor(ws, op, 0);
  const TensorCPU& w = inputTensor(ws, op, 1);
  NIVRA_ENFORCE(x.dims().size() == 4 && w.dims().size() == 4, "conv needs 4-d X and W");
  const int64_t n = x.dim(0), c = x.dim(1), h = x.dim(2), width = x.dim(3), m = w.dim(0);
  NIVRA_ENFORCE(w.dim(1) == c && w.dim(2) == 1 && w.dim(3) == 1, "W must be M x C x 1 x 1");
  const float* bias = nullptr;
  if (op.input.size() > 2) {
    const TensorCPU& b = inputTensor(ws, op, 2);
    NIVRA_ENFORCE(b.dims().size() == 1 && b.dim(0) == m, "bias must have M values");
    bias = b.data<float>();
  }
  const float* xs = x.data<float>();
  const float* ws_ = w.data<float>();
  // Each output sums C products of one X value; X without channels holds nothing to sum.
  const int64_t producible =
      x.size() > kMaxElements / std::max<int64_t>(m, 1) ? kMaxElements : x.size() * m;
  TensorCPU out = sizedOutput(ws, op, {n, m, h, width}, producible);
  float* ys = out.mutable_data<float>();
  const int64_t plane = h * width;
  for (int64_t in = 0; in < n; ++in) {
    for (int64_t om = 0; om < m; ++om) {
      float* y = ys + (in * m + om) * plane;
      std::fill(y, y + plane, bias ? bias[om] : 0.0f);
      for (int64_t ic = 0; ic < c; ++ic) {
        const float weight = ws_[om * c + ic];
        const float* src = xs + (in * c + ic) * plane;
        for (int64_t i = 0; i < plane; ++i) y[i] += weight * src[i];
      }
    }
  }
  storeOutput(ws, op, std::move(out));
}

template <class F>
void runElementwise(Workspace& ws, const OperatorDef& op, F f) {
  const TensorCPU& x = inputTensor(ws, op, 0);
  const float* xs = x.data<float>();
  TensorCPU out = sizedOutput(ws, op, x.dims(), x.size());
  float* ys = out.mutable_data<float>();
  for (int64_t i = 0; i < x.size(); ++i) ys[i] = f(xs[i]);
  storeOutput(ws, op, std::move(out));
}

void runOperator(Workspace& ws, const OperatorDef& op) {
  if (op.type == "GivenTensorFill") return runFill(ws, op, false);
  if (op.type == "GivenTensorIntFill") return runFill(ws, op, true);
  if (op.type == "Conv") return runConv(ws, op);
  if (op.type == "Sigmoid") {
    return runElementwise(ws, op, [](float v) { return 1.0f / (1.0f + std::exp(-v)); });
  }
  if (op.type == "Clip") {
    const Argument* lo = findArg(op, "min");
    const Argument* hi = findArg(op, "max");
    const float low = lo && lo->f ? *lo->f : -std::numeric_limits<float>::infinity();
    const float high = hi && hi->f ? *hi->f : std::numeric_limits<float>::infinity();
    return runElementwise(ws, op, [=](float v) { return std::min(std::max(v, low), high); });
  }
  NIVRA_ENFORCE(false, "unknown operator type ", op.type);
}

}  // namespace

EnforceNotMet::EnforceNotMet(std::string condition, std::string message)
    : condition_(std::move(condition)), message_(std::move(message)) {
  text_ = "[enforce fail] " + condition_ + ". " + message_;
}
EnforceNotMet::~EnforceNotMet() = default;

TensorCPU::Tensor() = default;

void TensorCPU::Resize(std::vector<int64_t> dims) {
  size_ = elementsOf(dims);
  dims_ = std::move(dims);
  if (type_ == DataType::Float) floats_.resize(size_);
  if (type_ == DataType::Int32) ints_.resize(size_);
}

int64_t TensorCPU::dim(size_t i) const {
  NIVRA_ENFORCE(i < dims_.size(), "dimension ", i, " of a ", dims_.size(), "-d tensor");
  return dims_[i];
}

float* TensorCPU::mutable_data_float() {
  if (type_ != DataType::Float) ints_.clear();
  type_ = DataType::Float;
  floats_.resize(size_);
  return floats_.data();
}

int32_t* TensorCPU::mutable_data_int32() {
  if (type_ != DataType::Int32) floats_.clear();
  type_ = DataType::Int32;
  ints_.resize(size_);
  return ints_.data();
}

const float* TensorCPU::data_float() const {
  NIVRA_ENFORCE(type_ == DataType::Float, "tensor does not hold floats");
  return floats_.data();
}

int64_t TensorCPU::bytes() const {
  return static_cast<int64_t>(floats_.capacity() * sizeof(float) +
                              ints_.capacity() * sizeof(int32_t));
}

const int32_t* TensorCPU::data_int32() const {
  NIVRA_ENFORCE(type_ == DataType::Int32, "tensor does not hold int32 values");
  return ints_.data();
}

Workspace::Workspace() = default;
Workspace::~Workspace() = default;

Blob* Workspace::CreateBlob(const std::string& name) {
  std::unique_ptr<Blob>& slot = blobs_[name];
  if (!slot) slot = std::make_unique<Blob>();
  return slot.get();
}

Blob* Workspace::GetBlob(const std::string& name) {
  auto found = blobs_.find(name);
  return found == blobs_.end() ? nullptr : found->second.get();
}

bool Workspace::HasBlob(const std::string& name) const { return blobs_.count(name) != 0; }

int64_t Workspace::bytes() const {
  int64_t total = 0;
  for (const auto& entry : blobs_) {
    if (entry.second->IsType<TensorCPU>()) total += entry.second->Get<TensorCPU>().bytes();
  }
  return total;
}

void Workspace::RunNetOnce(const NetDef& net) {
  for (const OperatorDef& op : net.op) runOperator(*this, op);
}

Predictor::Predictor(const NetDef& initNet, const NetDef& predictNet, Workspace* parent)
    : predictNet_(predictNet) {
  NIVRA_ENFORCE(parent == nullptr, "parent workspaces are not supported");
  workspace_.RunNetOnce(initNet);
  static const char* const kKnown[] = {"GivenTensorFill", "GivenTensorIntFill", "Conv", "Sigmoid",
                                       "Clip"};
  for (const OperatorDef& op : predictNet_.op) {
    bool known = false;
    for (const char* type : kKnown) known = known || op.type == type;
    NIVRA_ENFORCE(known, "unknown operator type ", op.type);
  }
}

Predictor::~Predictor() = default;

bool Predictor::run(const std::vector<TensorCPU*>& inputs, std::vector<TensorCPU*>* outputs) {
  NIVRA_ENFORCE(inputs.size() == predictNet_.external_input.size(), "expected ",
                predictNet_.external_input.size(), " inputs, got ", inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    NIVRA_ENFORCE(inputs[i] != nullptr, "null input ", i);
    TensorCPU* slot = workspace_.CreateBlob(predictNet_.external_input[i])->GetMutable<TensorCPU>();
    if (slot != inputs[i]) *slot = *inputs[i];
  }
  workspace_.RunNetOnce(predictNet_);
  NIVRA_ENFORCE(outputs != nullptr, "null output vector");
  outputs->clear();
  for (const std::string& name : predictNet_.external_output) {
    Blob* blob = workspace_.GetBlob(name);
    NIVRA_ENFORCE(blob != nullptr && blob->IsType<TensorCPU>(), "missing output ", name);
    outputs->push_back(blob->GetMutable<TensorCPU>());
  }
  return true;
}

}  // namespace nivra
