#include "nivra/nivra.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "nivra_internal.h"

namespace nivra {

bool FLAGS_nivra_force_shared_col_buffer = false;
int64_t FLAGS_nivra_max_work_per_run = int64_t{1} << 30;

namespace {

constexpr int64_t kMaxElements = int64_t{1} << 28;
// A shape is copied with every tensor and planned output made from it: its length is bounded,
// far above the four dimensions a Conv takes, and each blob counts the longest.
constexpr size_t kMaxRank = 16;
// What an exponential counts as: the benchmark's Sigmoid takes about five multiply-adds' time.
constexpr int64_t kExpWork = 8;
// What an operator counts as however little it computes: looking up its blobs and sizing and
// storing its output take a few microseconds, and an empty output computes nothing. It bounds
// the operators of one run.
constexpr int64_t kOperatorWork = 4096;

enum class Kind { Fill, IntFill, Conv, Sigmoid, Clip };

Kind kindOf(const OperatorDef& op) {
  if (op.type == "GivenTensorFill") return Kind::Fill;
  if (op.type == "GivenTensorIntFill") return Kind::IntFill;
  if (op.type == "Conv") return Kind::Conv;
  if (op.type == "Sigmoid") return Kind::Sigmoid;
  if (op.type == "Clip") return Kind::Clip;
  NIVRA_ENFORCE(false, "unknown operator type ", op.type);
  return Kind::Fill;
}

const Argument* findArg(const OperatorDef& op, const char* name) {
  for (const Argument& arg : op.arg) {
    if (arg.name == name) return &arg;
  }
  return nullptr;
}

// The product of `dims`, checked against the element limit at every step; `what` names the
// tensor in the error.
template <class... What>
int64_t elementsOf(const std::vector<int64_t>& dims, const What&... what) {
  NIVRA_ENFORCE(dims.size() <= kMaxRank, what..., " has ", dims.size(), " dimensions, more than ",
                kMaxRank);
  int64_t count = 1;
  for (int64_t d : dims) {
    NIVRA_ENFORCE(d >= 0, what..., " has a negative dimension ", d);
    NIVRA_ENFORCE(d == 0 || count <= kMaxElements / d, what..., " too large");
    count *= d;
  }
  NIVRA_ENFORCE(count <= kMaxElements, what..., " too large");
  return count;
}

// A tensor's shape and type, held or only planned, and the bytes its storage would hold.
struct Shape {
  std::vector<int64_t> dims;
  int64_t size = 0;
  DataType type = DataType::Undefined;
  int64_t bytes = 0;
};

struct ShapeRef {
  const std::vector<int64_t>& dims;
  int64_t size;
  DataType type;
};

ShapeRef shapeOf(const TensorCPU& tensor) { return {tensor.dims(), tensor.size(), tensor.type()}; }
ShapeRef shapeOf(const Shape& shape) { return {shape.dims, shape.size, shape.type}; }

// What an operator makes, and the work it does.
struct Made {
  std::vector<int64_t> dims;
  int64_t count = 0;
  int64_t work = 0;
};

// The output's element count: within the tensor limit and no larger than `producible`, what
// the inputs can make, so a few bytes of network cannot ask for gigabytes of zeros.
int64_t outputCount(const OperatorDef& op, const std::vector<int64_t>& dims, int64_t producible) {
  const int64_t count = elementsOf(dims, "operator ", op.type, " output");
  NIVRA_ENFORCE(count <= producible, "operator ", op.type, " output of ", count,
                " elements exceeds the ", producible, " its inputs can make");
  return count;
}

void needFloats(const OperatorDef& op, const ShapeRef& shape) {
  NIVRA_ENFORCE(shape.type == DataType::Float, "operator ", op.type, " needs float inputs");
}

// What `op` makes from its arguments and the shapes of its inputs (`input(i)`), checked before
// anything is made or run; the same checks serve counting a network's work and running it.
template <class Input>
Made madeBy(const OperatorDef& op, Kind kind, const Input& input) {
  NIVRA_ENFORCE(op.output.size() == 1, "operator ", op.type, " needs one output");
  Made made;
  switch (kind) {
    case Kind::Fill:
    case Kind::IntFill: {
      const Argument* shape = findArg(op, "shape");
      const Argument* values = findArg(op, "values");
      NIVRA_ENFORCE(shape != nullptr && values != nullptr, "fill needs shape and values");
      const int64_t count = elementsOf(shape->ints, "fill shape");
      const size_t given = kind == Kind::IntFill ? values->ints.size() : values->floats.size();
      NIVRA_ENFORCE(static_cast<uint64_t>(count) == given, "fill values do not match the shape");
      made.dims = shape->ints;
      made.count = outputCount(op, made.dims, count);
      made.work = made.count;
      break;
    }
    case Kind::Conv: {
      const Argument* kernel = findArg(op, "kernel");
      NIVRA_ENFORCE(kernel == nullptr || (kernel->i && *kernel->i == 1), "only 1 x 1 kernels");
      const ShapeRef x = input(0);
      const ShapeRef w = input(1);
      needFloats(op, x);
      needFloats(op, w);
      NIVRA_ENFORCE(x.dims.size() == 4 && w.dims.size() == 4, "conv needs 4-d X and W");
      const int64_t m = w.dims[0], c = x.dims[1];
      NIVRA_ENFORCE(w.dims[1] == c && w.dims[2] == 1 && w.dims[3] == 1, "W must be M x C x 1 x 1");
      if (op.input.size() > 2) {
        const ShapeRef b = input(2);
        needFloats(op, b);
        NIVRA_ENFORCE(b.dims.size() == 1 && b.dims[0] == m, "bias must have M values");
      }
      // Each output sums C products of one X value; X without channels holds nothing to sum.
      const int64_t producible =
          x.size > kMaxElements / std::max<int64_t>(m, 1) ? kMaxElements : x.size * m;
      made.dims = {x.dims[0], m, x.dims[2], x.dims[3]};
      made.count = outputCount(op, made.dims, producible);
      // C products an output value: an output with values bounds C by X's size, and an empty
      // one does nothing, however wide.
      made.work = made.count == 0 ? 0 : made.count * c;
      break;
    }
    case Kind::Sigmoid:
    case Kind::Clip: {
      const ShapeRef x = input(0);
      needFloats(op, x);
      made.dims = x.dims;
      made.count = outputCount(op, made.dims, x.size);
      made.work = kind == Kind::Sigmoid ? made.count * kExpWork : made.count;
      break;
    }
  }
  return made;
}

const TensorCPU& inputTensor(Workspace& ws, const OperatorDef& op, size_t index) {
  NIVRA_ENFORCE(op.input.size() > index, "operator ", op.type, " lacks input ", index);
  Blob* blob = ws.GetBlob(op.input[index]);
  NIVRA_ENFORCE(blob != nullptr, "missing blob ", op.input[index]);
  return blob->Get<TensorCPU>();
}

// Raises when `net` has more operators than the budget of work of one run allows, whatever they
// compute: refused before its shapes are walked.
void checkOperatorCount(const NetDef& net) {
  NIVRA_ENFORCE(net.op.size() <= maxOperatorsPerRun(), "network of ", net.op.size(),
                " operators takes the network's work to more than its budget of ",
                FLAGS_nivra_max_work_per_run, " multiply-adds a run (", kOperatorWork,
                " at least an operator)");
}

// What a new blob `name` adds to a workspace holding `held` bytes; raises when that is past the
// workspace's budget.
int64_t newBlobBytes(const std::string& name, int64_t held) {
  const int64_t bytes = Workspace::blobBytes(name);
  NIVRA_ENFORCE(held <= kWorkspaceBudget - bytes, "blob ", name, " of ", bytes,
                " bytes takes the workspace past its budget of ", kWorkspaceBudget, " bytes (",
                held, " held)");
  return bytes;
}

// What a planned run leaves: the shape of every blob it writes, the given inputs among them.
using Plan = std::map<std::string, Shape>;

// What the storage of the workspace's tensor `name` holds; nothing when there is none.
int64_t heldStorage(Workspace& ws, const std::string& name) {
  Blob* blob = ws.GetBlob(name);
  return blob != nullptr && blob->IsType<TensorCPU>() ? blob->Get<TensorCPU>().bytes() : 0;
}

// The workspace as a planned run finds it: its own blobs and tensors, under what a planned run
// before it leaves (`left`, when given).
class PlannedWorkspace {
 public:
  PlannedWorkspace(Workspace& ws, const Plan* left) : ws_(ws), left_(left) {}

  bool hasBlob(const std::string& name) const {
    return leftShape(name) != nullptr || ws_.HasBlob(name);
  }
  // What the storage of tensor `name` holds; nothing when there is none.
  int64_t storage(const std::string& name) const {
    const Shape* shape = leftShape(name);
    return shape != nullptr ? shape->bytes : heldStorage(ws_, name);
  }
  ShapeRef input(const OperatorDef& op, size_t index) const {
    NIVRA_ENFORCE(op.input.size() > index, "operator ", op.type, " lacks input ", index);
    if (const Shape* shape = leftShape(op.input[index])) return shapeOf(*shape);
    return shapeOf(inputTensor(ws_, op, index));
  }
  // The bytes the workspace holds: its own, with what the run before adds and changes.
  int64_t bytes() const {
    int64_t held = ws_.bytes();
    if (left_ == nullptr) return held;
    for (const auto& [name, shape] : *left_) {
      held += (ws_.HasBlob(name) ? 0 : Workspace::blobBytes(name)) + shape.bytes -
              heldStorage(ws_, name);
    }
    return held;
  }

 private:
  const Shape* leftShape(const std::string& name) const {
    if (left_ == nullptr) return nullptr;
    const auto found = left_->find(name);
    return found == left_->end() ? nullptr : &found->second;
  }

  Workspace& ws_;
  const Plan* left_;
};

// Counts in `held`, the workspace's bytes with what is planned before, the plan's own entry for
// `name` (its node with the name and the longest shape: a run's plan lives beside the tensors of
// the run before), and the blob `name` would add unless the workspace holds it.
void planBlob(const PlannedWorkspace& ws, const std::string& name, int64_t& held) {
  using Node = std::pair<const std::string, Shape>;
  constexpr size_t kNodeLinks = 4 * sizeof(void*);
  const auto entry =
      static_cast<int64_t>(heapBlock(sizeof(Node) + kNodeLinks) + heapBlock(name.size() + 1) +
                           heapBlock(kMaxRank * sizeof(int64_t)));
  NIVRA_ENFORCE(held <= kWorkspaceBudget - entry, "planning blob ", name, " of ", entry,
                " bytes takes the workspace past its budget of ", kWorkspaceBudget, " bytes (",
                held, " held)");
  held += entry;
  if (!ws.hasBlob(name)) held += newBlobBytes(name, held);
}

// Raises unless an output of `op` of `bytes` fits the workspace's budget beside the `held` bytes
// it holds, the output blob's old tensor among them (it lives until the output replaces it) and
// the blob a new output name adds.
void checkOutputFits(const OperatorDef& op, int64_t bytes, int64_t held) {
  NIVRA_ENFORCE(held <= kWorkspaceBudget - bytes, "operator ", op.type, " output of ", bytes,
                " bytes takes the workspace past its budget of ", kWorkspaceBudget, " bytes (",
                held, " held)");
}

// The bytes an output of `count` values stores, its block's header and rounding too: both
// element types are four bytes wide.
int64_t outputBytes(int64_t count) {
  return static_cast<int64_t>(heapBlock(static_cast<size_t>(count) * 4));
}

// Raises, before any operator runs, unless every operator of `net` can run on the shapes the
// ones before it make, from `planned` (shapes given in place of blobs) and the workspace's
// tensors (under what the planned run `left` leaves, when given), within the budget of work of
// one run, and the blobs the network would add fit the workspace's budget beside what it holds,
// each output's storage while the tensor it replaces lives as a run holds them. Returns what
// the run would leave.
Plan checkWork(Workspace& workspace, const NetDef& net, Plan planned, const Plan* left = nullptr) {
  checkOperatorCount(net);
  const PlannedWorkspace ws(workspace, left);
  const int64_t budget = FLAGS_nivra_max_work_per_run;
  int64_t work = 0;
  int64_t held = ws.bytes();
  for (auto& given : planned) {
    planBlob(ws, given.first, held);
    // A given input is copied into its blob's tensor, which keeps storage that holds it.
    const int64_t old = ws.storage(given.first);
    given.second.bytes = std::max(old, outputBytes(given.second.size));
    const int64_t growth = given.second.bytes - old;
    NIVRA_ENFORCE(held <= kWorkspaceBudget - growth, "input ", given.first, " of ", growth,
                  " bytes takes the workspace past its budget of ", kWorkspaceBudget, " bytes (",
                  held, " held)");
    held += growth;
  }
  for (const OperatorDef& op : net.op) {
    const Kind kind = kindOf(op);
    Made made = madeBy(op, kind, [&](size_t index) {
      NIVRA_ENFORCE(op.input.size() > index, "operator ", op.type, " lacks input ", index);
      auto found = planned.find(op.input[index]);
      if (found != planned.end()) return shapeOf(found->second);
      return ws.input(op, index);
    });
    made.work = std::max(made.work, kOperatorWork);
    NIVRA_ENFORCE(made.work <= budget - work, "operator ", op.type,
                  " takes the network's work to more than its budget of ", budget,
                  " multiply-adds a run (", work, " before it, ", made.work, " its own)");
    work += made.work;
    // The output's storage comes beside its blob's, when the name is new: both are counted
    // before the output is checked, so that together they fit.
    const int64_t bytes = outputBytes(made.count);
    auto [slot, added] = planned.try_emplace(op.output[0]);
    const int64_t old = added ? ws.storage(op.output[0]) : slot->second.bytes;
    if (added) planBlob(ws, op.output[0], held);
    checkOutputFits(op, bytes, held);
    held += bytes - old;
    Shape& out = slot->second;
    out.dims = std::move(made.dims);
    out.size = made.count;
    out.type = kind == Kind::IntFill ? DataType::Int32 : DataType::Float;
    out.bytes = bytes;
  }
  return planned;
}

// Whether two planned runs leave every blob they write with the same shape and storage.
bool sameShapes(const Plan& a, const Plan& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.first == y.first && x.second.dims == y.second.dims && x.second.type == y.second.type &&
           x.second.bytes == y.second.bytes;
  });
}

// An operator's output, sized before anything is allocated within the workspace's budget. The
// budget counts every tensor the workspace holds now, the output blob's old one included (it
// lives until the finished output replaces it), and the blob a new output name adds.
TensorCPU sizedOutput(const Workspace& ws, const OperatorDef& op, Made&& made) {
  const std::string& name = op.output[0];
  const int64_t blob = ws.HasBlob(name) ? 0 : Workspace::blobBytes(name);
  checkOutputFits(op, outputBytes(made.count), ws.bytes() + blob);
  TensorCPU out;
  out.Resize(std::move(made.dims));
  return out;
}

// The finished output takes the place of whatever its blob held.
void storeOutput(Workspace& ws, const OperatorDef& op, TensorCPU&& out) {
  *ws.CreateBlob(op.output[0])->GetMutable<TensorCPU>() = std::move(out);
}

void runFill(const OperatorDef& op, bool integers, TensorCPU& out) {
  const Argument* values = findArg(op, "values");
  if (integers) {
    int32_t* data = out.mutable_data<int32_t>();
    for (size_t i = 0; i < values->ints.size(); ++i) {
      const int64_t v = values->ints[i];
      NIVRA_ENFORCE(
          v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max(),
          "int32 value out of range");
      data[i] = static_cast<int32_t>(v);
    }
  } else {
    std::copy(values->floats.begin(), values->floats.end(), out.mutable_data<float>());
  }
}

void runConv(Workspace& ws, const OperatorDef& op, TensorCPU& out) {
  // The output is made apart and stored last, so it may replace an input blob.
  const TensorCPU& x = inputTensor(ws, op, 0);
  const TensorCPU& w = inputTensor(ws, op, 1);
  const float* bias = op.input.size() > 2 ? inputTensor(ws, op, 2).data<float>() : nullptr;
  const float* xs = x.data<float>();
  const float* ws_ = w.data<float>();
  float* ys = out.mutable_data<float>();
  // Every product below is within the output's or X's element count, and is only formed when
  // they hold values: an empty output may have dimensions whose product overflows.
  if (out.size() == 0) return;
  const int64_t n = x.dim(0), c = x.dim(1), m = w.dim(0);
  const int64_t plane = x.dim(2) * x.dim(3);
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
}

template <class F>
void runElementwise(Workspace& ws, const OperatorDef& op, TensorCPU& out, F f) {
  const TensorCPU& x = inputTensor(ws, op, 0);
  const float* xs = x.data<float>();
  float* ys = out.mutable_data<float>();
  for (int64_t i = 0; i < x.size(); ++i) ys[i] = f(xs[i]);
}

void runOperator(Workspace& ws, const OperatorDef& op) {
  const Kind kind = kindOf(op);
  TensorCPU out = sizedOutput(
      ws, op, madeBy(op, kind, [&](size_t index) { return shapeOf(inputTensor(ws, op, index)); }));
  switch (kind) {
    case Kind::Fill:
    case Kind::IntFill:
      runFill(op, kind == Kind::IntFill, out);
      break;
    case Kind::Conv:
      runConv(ws, op, out);
      break;
    case Kind::Sigmoid:
      runElementwise(ws, op, out, [](float v) { return 1.0f / (1.0f + std::exp(-v)); });
      break;
    case Kind::Clip: {
      const Argument* lo = findArg(op, "min");
      const Argument* hi = findArg(op, "max");
      const float low = lo && lo->f ? *lo->f : -std::numeric_limits<float>::infinity();
      const float high = hi && hi->f ? *hi->f : std::numeric_limits<float>::infinity();
      runElementwise(ws, op, out, [=](float v) { return std::min(std::max(v, low), high); });
      break;
    }
  }
  storeOutput(ws, op, std::move(out));
}

// The predict network a predictor keeps, refused before it is copied or moved in when it alone
// is past the workspace's budget or has more operators than a run may do.
template <class Net>
Net& withinBudget(Net& net) {
  checkOperatorCount(net);
  const int64_t bytes = net.bytes();
  NIVRA_ENFORCE(bytes <= kWorkspaceBudget, "predict network of ", bytes,
                " bytes is past the workspace's budget of ", kWorkspaceBudget, " bytes");
  return net;
}

}  // namespace

uint64_t maxOperatorsPerRun() {
  return static_cast<uint64_t>(std::max<int64_t>(FLAGS_nivra_max_work_per_run / kOperatorWork, 0));
}

EnforceNotMet::EnforceNotMet(std::string condition, std::string message)
    : condition_(std::move(condition)), message_(std::move(message)) {
  text_ = "[enforce fail] " + condition_ + ". " + message_;
}
EnforceNotMet::~EnforceNotMet() = default;

TensorCPU::Tensor() = default;
TensorCPU::Tensor(int64_t* held) : held_(held) {}

TensorCPU::Tensor(const Tensor& other)
    : dims_(other.dims_),
      size_(other.size_),
      type_(other.type_),
      floats_(other.floats_),
      ints_(other.ints_) {}

TensorCPU::Tensor(Tensor&& other) noexcept { *this = std::move(other); }

TensorCPU& TensorCPU::operator=(const Tensor& other) {
  if (this == &other) return *this;
  // What does not fit the storage held now is allocated anew; the old lives until then.
  int64_t growth = 0;
  if (other.floats_.size() > floats_.capacity()) {
    growth += heapBlock(other.floats_.size() * sizeof(float));
  }
  if (other.ints_.size() > ints_.capacity())
    growth += heapBlock(other.ints_.size() * sizeof(int32_t));
  checkGrowth(growth);
  const int64_t before = bytes();
  if (other.floats_.empty()) {
    release(floats_);
  } else {
    floats_ = other.floats_;
  }
  if (other.ints_.empty()) {
    release(ints_);
  } else {
    ints_ = other.ints_;
  }
  dims_ = other.dims_;
  size_ = other.size_;
  type_ = other.type_;
  count(before);
  return *this;
}

TensorCPU& TensorCPU::operator=(Tensor&& other) noexcept {
  if (this == &other) return *this;
  const int64_t mine = bytes();
  const int64_t theirs = other.bytes();
  dims_ = std::move(other.dims_);
  size_ = other.size_;
  type_ = other.type_;
  floats_ = std::move(other.floats_);
  ints_ = std::move(other.ints_);
  other.dims_.clear();
  other.size_ = 0;
  other.type_ = DataType::Undefined;
  std::vector<float>().swap(other.floats_);
  std::vector<int32_t>().swap(other.ints_);
  if (held_ != nullptr) *held_ += theirs - mine;
  if (other.held_ != nullptr) *other.held_ -= theirs;
  return *this;
}

TensorCPU::~Tensor() {
  if (held_ != nullptr) *held_ -= bytes();
}

void TensorCPU::checkGrowth(int64_t bytes) const {
  if (held_ == nullptr || bytes == 0) return;
  NIVRA_ENFORCE(*held_ <= kWorkspaceBudget - bytes, "tensor of ", bytes,
                " bytes takes the workspace past its budget of ", kWorkspaceBudget, " bytes (",
                *held_, " held)");
}

void TensorCPU::count(int64_t before) {
  if (held_ != nullptr) *held_ += bytes() - before;
}

void TensorCPU::release(std::vector<float>& values) { std::vector<float>().swap(values); }
void TensorCPU::release(std::vector<int32_t>& values) { std::vector<int32_t>().swap(values); }

template <class T>
void TensorCPU::sizeStorage(std::vector<T>& values) {
  const size_t wanted = static_cast<size_t>(size_);
  if (values.capacity() >= wanted) {
    values.resize(wanted);
    return;
  }
  checkGrowth(static_cast<int64_t>(heapBlock(wanted * sizeof(T))));
  const int64_t before = bytes();
  {
    std::vector<T> grown;
    grown.reserve(wanted);
    grown.assign(values.begin(), values.end());
    grown.resize(wanted);
    values.swap(grown);
  }
  count(before);
}

void TensorCPU::Resize(std::vector<int64_t> dims) {
  const int64_t size = elementsOf(dims, "tensor");
  // The storage first: a refusal leaves the tensor as it was.
  const int64_t old = size_;
  size_ = size;
  try {
    if (type_ == DataType::Float) sizeStorage(floats_);
    if (type_ == DataType::Int32) sizeStorage(ints_);
  } catch (...) {
    size_ = old;
    throw;
  }
  dims_ = std::move(dims);
}

int64_t TensorCPU::dim(size_t i) const {
  NIVRA_ENFORCE(i < dims_.size(), "dimension ", i, " of a ", dims_.size(), "-d tensor");
  return dims_[i];
}

float* TensorCPU::mutable_data_float() {
  if (type_ != DataType::Float) {
    // The other type's storage goes before the new is counted.
    const int64_t before = bytes();
    release(ints_);
    count(before);
  }
  sizeStorage(floats_);
  type_ = DataType::Float;
  return floats_.data();
}

int32_t* TensorCPU::mutable_data_int32() {
  if (type_ != DataType::Int32) {
    const int64_t before = bytes();
    release(floats_);
    count(before);
  }
  sizeStorage(ints_);
  type_ = DataType::Int32;
  return ints_.data();
}

const float* TensorCPU::data_float() const {
  NIVRA_ENFORCE(type_ == DataType::Float, "tensor does not hold floats");
  return floats_.data();
}

int64_t TensorCPU::bytes() const {
  return static_cast<int64_t>(heapBlock(floats_.capacity() * sizeof(float)) +
                              heapBlock(ints_.capacity() * sizeof(int32_t)));
}

const int32_t* TensorCPU::data_int32() const {
  NIVRA_ENFORCE(type_ == DataType::Int32, "tensor does not hold int32 values");
  return ints_.data();
}

Workspace::Workspace() = default;
Workspace::~Workspace() = default;

Blob* Workspace::CreateBlob(const std::string& name) {
  auto found = blobs_.find(name);
  if (found != blobs_.end()) return found->second.get();
  const int64_t bytes = newBlobBytes(name, held_);
  Blob* blob = blobs_.emplace(name, std::make_unique<Blob>(&held_)).first->second.get();
  held_ += bytes;
  return blob;
}

int64_t Workspace::blobBytes(const std::string& name) {
  using Node = std::pair<const std::string, std::unique_ptr<Blob>>;
  // A tree node links to its parent and two children beside its colour.
  constexpr size_t kNodeLinks = 4 * sizeof(void*);
  constexpr size_t kFixed = heapBlock(sizeof(Node) + kNodeLinks) + heapBlock(sizeof(Blob)) +
                            heapBlock(sizeof(TensorCPU)) + heapBlock(kMaxRank * sizeof(int64_t));
  // The key's copy of the name, on the heap when it is long.
  return static_cast<int64_t>(kFixed + heapBlock(name.size() + 1));
}

Blob* Workspace::GetBlob(const std::string& name) {
  auto found = blobs_.find(name);
  return found == blobs_.end() ? nullptr : found->second.get();
}

bool Workspace::HasBlob(const std::string& name) const { return blobs_.count(name) != 0; }

void Workspace::RunNetOnce(const NetDef& net) {
  checkWork(*this, net, {});
  for (const OperatorDef& op : net.op) runOperator(*this, op);
}

Predictor::Predictor(const NetDef& initNet, const NetDef& predictNet, Workspace* parent)
    : predictNet_(withinBudget(predictNet)) {
  build(initNet, parent);
}

Predictor::Predictor(const NetDef& initNet, NetDef&& predictNet, Workspace* parent)
    : predictNet_(std::move(withinBudget(predictNet))) {
  build(initNet, parent);
}

void Predictor::build(const NetDef& initNet, Workspace* parent) {
  NIVRA_ENFORCE(parent == nullptr, "parent workspaces are not supported");
  workspace_.held_ += predictNet_.bytes();
  // The init network is the caller's: it runs into the workspace, which never holds it.
  workspace_.RunNetOnce(initNet);
  for (const OperatorDef& op : predictNet_.op) kindOf(op);
}

Predictor::~Predictor() = default;

void Predictor::checkInputs(const std::vector<std::vector<int64_t>>& dims) {
  NIVRA_ENFORCE(dims.size() == predictNet_.external_input.size(), "expected ",
                predictNet_.external_input.size(), " inputs, got ", dims.size());
  std::map<std::string, Shape> given;
  for (size_t i = 0; i < dims.size(); ++i) {
    Shape& shape = given[predictNet_.external_input[i]];
    shape.size = elementsOf(dims[i], "input ", i);
    shape.dims = dims[i];
    shape.type = DataType::Float;
  }
  // A run leaves every blob it writes behind, beside which the next run makes its outputs: the
  // second run is planned from what the first leaves, and must leave the same, so that every
  // run after it is the second one again.
  const Plan first = checkWork(workspace_, predictNet_, given);
  // A run answers with its external outputs: each is given, made by an operator or held.
  for (const std::string& name : predictNet_.external_output) {
    const Blob* held = workspace_.GetBlob(name);
    NIVRA_ENFORCE(first.count(name) != 0 || (held != nullptr && held->IsType<TensorCPU>()),
                  "predict network's output ", name, " is made by none of its operators");
  }
  const Plan second = checkWork(workspace_, predictNet_, std::move(given), &first);
  NIVRA_ENFORCE(sameShapes(first, second),
                "predict network's blobs change their shapes from one run to the next");
}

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
