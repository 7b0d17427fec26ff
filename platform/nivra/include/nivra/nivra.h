// The neural-network runtime: networks (NetDef) of operators over named blobs, read from and
// written to the Protocol Buffers wire form of the schema below; a predictor that runs an init
// network into its own workspace and then runs the predict network on given inputs; CPU tensors
// of float or int32 values. Every failure, including a malformed or hostile network, raises
// EnforceNotMet.
//
// Schema (field numbers):
//   NetDef      { 1 name: string; 2 op: repeated OperatorDef; 3 external_input: repeated
//                 string; 4 external_output: repeated string }
//   OperatorDef { 1 input: repeated string; 2 output: repeated string; 3 name: string;
//                 4 type: string; 5 arg: repeated Argument }
//   Argument    { 1 name: string; 2 f: float; 3 i: int64; 4 s: bytes; 5 floats: repeated float;
//                 6 ints: repeated int64 }   (repeated numbers packed or not)
// Operators: "GivenTensorFill" (args "shape", "values" as floats), "GivenTensorIntFill"
// ("shape", "values" as ints), "Conv" (X N x C x H x W, W M x C x 1 x 1, optional bias M; a
// "kernel" arg must be 1), "Sigmoid", "Clip" (args "min", "max").
// Memory: a tensor has at most 16 dimensions; an operator's output holds at most 2^28 values and
// no more than its inputs can make, and a workspace holds at most 256 MiB of tensors, blobs and
// their bookkeeping (with a predictor's predict network): a blob, an output (with the blob a
// new output name adds), an input or any storage of one of its tensors that would take it past
// that raises before it is allocated, and a network whose new blobs or outputs would raises
// before it runs. Work: a network whose operators would do more
// than FLAGS_nivra_max_work_per_run multiply-adds in one run (an exponential counts as eight, and
// an operator at least 4,096, what its lookups and bookkeeping take however little it computes)
// raises before any is done.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "nivra/NivraExport.h"

namespace nivra {

// Process-wide: convolutions share one column buffer (kept for callers; this runtime's 1 x 1
// convolutions need none).
NIVRA_EXPORT extern bool FLAGS_nivra_force_shared_col_buffer;
// Process-wide: the multiply-adds one run of a network may do, 2^30 unless set (about a second
// of this runtime's convolutions); a slow build running many networks may lower it.
NIVRA_EXPORT extern int64_t FLAGS_nivra_max_work_per_run;
// The operators one run may have: each counts at least 4,096 multiply-adds of that budget.
NIVRA_EXPORT uint64_t maxOperatorsPerRun();

// What one workspace may hold, and so the most a network read or a model file may take.
constexpr int64_t kWorkspaceBudget = int64_t{256} << 20;

class NIVRA_EXPORT EnforceNotMet : public std::exception {
 public:
  EnforceNotMet(std::string condition, std::string message);
  ~EnforceNotMet() override;
  // "[enforce fail] <condition>. <message>"
  const char* what() const noexcept override { return text_.c_str(); }
  const std::string& condition() const { return condition_; }
  const std::string& message() const { return message_; }

 private:
  std::string condition_;
  std::string message_;
  std::string text_;
};

namespace detail {
inline std::string join() { return {}; }
template <class... T>
std::string join(const T&... parts) {
  std::ostringstream out;
  (out << ... << parts);
  return out.str();
}
}  // namespace detail

#define NIVRA_ENFORCE(condition, ...)                                               \
  do {                                                                              \
    if (!(condition)) {                                                             \
      throw ::nivra::EnforceNotMet(#condition, ::nivra::detail::join(__VA_ARGS__)); \
    }                                                                               \
  } while (false)

struct Argument {
  std::string name;
  std::optional<float> f;
  std::optional<int64_t> i;
  std::optional<std::string> s;
  std::vector<float> floats;
  std::vector<int64_t> ints;
};

struct OperatorDef {
  std::vector<std::string> input;
  std::vector<std::string> output;
  std::string name;
  std::string type;
  std::vector<Argument> arg;
};

class NIVRA_EXPORT NetDef {
 public:
  std::string name;
  std::vector<OperatorDef> op;
  std::vector<std::string> external_input;
  std::vector<std::string> external_output;

  // False for anything that is not a well-formed message of the schema, for one of more
  // operators than maxOperatorsPerRun(), and for one whose parts would take more than 16 bytes
  // of memory a byte read (beyond the first 64 KiB) or more than kWorkspaceBudget: each part is
  // counted before it is made, so reading never allocates more than that.
  bool ParseFromString(const std::string& bytes);
  // The same, its parts counted against `mostBytes` too: false when they would take more,
  // before they are made, and then `pastMost` (when given) is set; it is cleared otherwise.
  bool ParseFromString(const std::string& bytes, int64_t mostBytes, bool* pastMost);
  std::string SerializeAsString() const;
  // The memory its parts take beyond the object itself.
  int64_t bytes() const;
};

struct CPUContext {};

enum class DataType { Undefined, Float, Int32 };

template <class Context>
class Tensor;

class Blob;

// A tensor in a workspace counts its storage there: growing it past the workspace's budget
// raises before it allocates. A tensor made apart, a copy among them, counts nowhere.
template <>
class NIVRA_EXPORT Tensor<CPUContext> {
 public:
  Tensor();
  Tensor(const Tensor& other);
  Tensor(Tensor&& other) noexcept;
  Tensor& operator=(const Tensor& other);
  Tensor& operator=(Tensor&& other) noexcept;
  ~Tensor();
  // More than 16 dimensions, negative ones or more than 2^28 elements raise.
  void Resize(std::vector<int64_t> dims);
  const std::vector<int64_t>& dims() const { return dims_; }
  int64_t dim(size_t i) const;
  int64_t size() const { return size_; }
  DataType type() const { return type_; }
  // The bytes its storage holds on the heap, each block with its header and rounding.
  int64_t bytes() const;
  // Sets the type and sizes the storage to the shape.
  float* mutable_data_float();
  int32_t* mutable_data_int32();
  // Raise when the tensor holds another type.
  const float* data_float() const;
  const int32_t* data_int32() const;

  template <class T>
  T* mutable_data();
  template <class T>
  const T* data() const;

 private:
  friend class Blob;
  explicit Tensor(int64_t* held);
  // Raises unless `bytes` more fit the workspace's budget beside what it holds.
  void checkGrowth(int64_t bytes) const;
  // Sets the live vector's storage to exactly `size_` values, keeping what it holds.
  template <class T>
  void sizeStorage(std::vector<T>& values);
  void release(std::vector<float>& values);
  void release(std::vector<int32_t>& values);
  void count(int64_t before);

  std::vector<int64_t> dims_;
  int64_t size_ = 0;
  DataType type_ = DataType::Undefined;
  std::vector<float> floats_;
  std::vector<int32_t> ints_;
  // The byte count of the workspace that holds it, or null.
  int64_t* held_ = nullptr;
};

using TensorCPU = Tensor<CPUContext>;

template <>
inline float* TensorCPU::mutable_data<float>() {
  return mutable_data_float();
}
template <>
inline int32_t* TensorCPU::mutable_data<int32_t>() {
  return mutable_data_int32();
}
template <>
inline const float* TensorCPU::data<float>() const {
  return data_float();
}
template <>
inline const int32_t* TensorCPU::data<int32_t>() const {
  return data_int32();
}

class NIVRA_EXPORT Blob {
 public:
  Blob() = default;
  // A blob whose tensor counts its storage in `held`.
  explicit Blob(int64_t* held) : held_(held) {}

  template <class T>
  bool IsType() const {
    return tensor_ != nullptr;
  }
  // The tensor, made empty when the blob holds none.
  template <class T>
  T* GetMutable() {
    if (!tensor_) tensor_.reset(new TensorCPU(held_));
    return tensor_.get();
  }
  // Raises when the blob holds no tensor.
  template <class T>
  const T& Get() const {
    NIVRA_ENFORCE(tensor_ != nullptr, "blob holds no tensor");
    return *tensor_;
  }

 private:
  int64_t* held_ = nullptr;
  std::unique_ptr<TensorCPU> tensor_;
};

class NIVRA_EXPORT Workspace {
 public:
  Workspace();
  ~Workspace();
  // The blob of that name, made when missing; a new blob past the budget raises before it is
  // made.
  Blob* CreateBlob(const std::string& name);
  // Null when missing.
  Blob* GetBlob(const std::string& name);
  bool HasBlob(const std::string& name) const;
  // The bytes its blobs and their tensors hold (and a predictor's copy of its predict network),
  // kept as they change.
  int64_t bytes() const { return held_; }
  // What a blob of that name counts beside its tensor's storage: its node in the workspace with
  // the name, the blob, its tensor and the longest shape, each with the allocator's header.
  static int64_t blobBytes(const std::string& name);
  // Runs every operator in order, once the work of the whole network is counted from the shapes
  // its operators would make.
  void RunNetOnce(const NetDef& net);

 private:
  friend class Predictor;
  // Declared first: the tensors count themselves out of it as the blobs go.
  int64_t held_ = 0;
  std::map<std::string, std::unique_ptr<Blob>> blobs_;
};

class NIVRA_EXPORT Predictor {
 public:
  // Runs `initNet` into a workspace of its own (`parent` must be null) and checks `predictNet`,
  // whose copy counts against the workspace's budget beside the tensors: what a run holds.
  // `initNet` stays the caller's, outside the workspace and its budget.
  Predictor(const NetDef& initNet, const NetDef& predictNet, Workspace* parent = nullptr);
  // The same, `predictNet` moved in, not copied.
  Predictor(const NetDef& initNet, NetDef&& predictNet, Workspace* parent = nullptr);
  ~Predictor();

  // Raises unless the predict network runs on float inputs of these shapes, in order, within the
  // budgets of work and memory, on every run from the workspace as it is: the first, and every
  // later one beside the blobs the one before leaves, and each run gives every external output
  // (one of its operators makes it, or it is an input or a tensor the workspace holds). `run`
  // checks each run before it.
  void checkInputs(const std::vector<std::vector<int64_t>>& dims);

  // Copies the inputs into the predict network's external inputs, in order (an input that is
  // already that blob's tensor is used in place), runs it and fills `outputs` with its external
  // outputs. Returns true; raises on failure.
  bool run(const std::vector<TensorCPU*>& inputs, std::vector<TensorCPU*>* outputs);
  Workspace* ws() { return &workspace_; }

 private:
  void build(const NetDef& initNet, Workspace* parent);

  Workspace workspace_;
  NetDef predictNet_;
};

}  // namespace nivra
