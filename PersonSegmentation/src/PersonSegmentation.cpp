#include "PersonSegmentation/src/PersonSegmentation.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include <nivra/nivra.h>

namespace {

const char* const kInputBlob = "__PSEG_INPUT";

// A model's bytes and what reading them makes must fit a workspace's budget.
constexpr unsigned long kMaxModelBytes = static_cast<unsigned long>(nivra::kWorkspaceBudget);
// What the two networks read may take together: they live until the predictor is built.
constexpr int64_t kMaxNetworksBytes = nivra::kWorkspaceBudget;
// The networks read come beside one model file's bytes while the next is read, and beside the
// new workspace (its predict network among its budget) while the init network runs.
static_assert(PersonSegmentation::kLoadBudget ==
              kMaxNetworksBytes +
                  std::max(static_cast<int64_t>(kMaxModelBytes), nivra::kWorkspaceBudget));

PersonSegmentation::ReadHook& readHook() {
  static PersonSegmentation::ReadHook hook;
  return hook;
}

// The file at `path` opened for reading, its state then in `status`, or -1 unless it is a
// regular file: opening a FIFO waits for a writer that may never come, holding the runner, and a
// device or a folder is no model.
int openModel(const std::string& path, struct stat& status) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  // Reads block as they would have: the flag only keeps the open from waiting.
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ::fcntl(fd, F_SETFL, 0) == 0) {
    return fd;
  }
  ::close(fd);
  return -1;
}

// Up to `length` bytes from the descriptor's offset: fewer only at the file's end, -1 on an error.
ssize_t readSome(int fd, char* into, size_t length) {
  ssize_t read;
  do {
    read = ::read(fd, into, length);
  } while (read < 0 && errno == EINTR);
  return read;
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The whole file, or an empty string when it cannot be opened or is empty. Its storage is sized
// once, to the size the file had when opened. A file whose end is past kMaxModelBytes raises once
// one byte is read, unread beyond. A file written while it is read would give pieces of two
// versions, a network that parses and runs yet gives wrong masks: the read must reach the length
// the file had when opened and end there, and the file keep its size and times, else it raises
// (one replaced by another renamed over it too: unlinked, its status time moves, and the path
// names the new version). A kernel that stamps changes in whole clock ticks (Linux before 6.13)
// leaves one window: a same-size rewrite that ends within the tick of the file's last change
// before the open keeps its times, and is not seen.
std::string readFile(const std::string& path) {
  std::string bytes;
  struct stat opened;
  const int fd = openModel(path, opened);
  if (fd < 0) return bytes;
  bool tooLarge = false;
  bool failed = false;
  bool changed = false;
  if (opened.st_size > 0) {
    char chunk[16 << 10];
    const auto wanted = static_cast<unsigned long>(opened.st_size);
    tooLarge = wanted > kMaxModelBytes && readSome(fd, chunk, 1) == 1;
    if (!tooLarge) {
      bytes.reserve(wanted);
      while (bytes.size() < wanted) {
        const ssize_t read =
            readSome(fd, chunk, std::min<unsigned long>(sizeof chunk, wanted - bytes.size()));
        failed = read < 0;
        if (read <= 0) break;
        bytes.append(chunk, static_cast<size_t>(read));
        if (readHook()) readHook()(path, bytes.size());
      }
      struct stat now;
      failed = failed || ::fstat(fd, &now) != 0;
      changed =
          !failed &&
          (bytes.size() != wanted || readSome(fd, chunk, 1) != 0 || now.st_size != opened.st_size ||
           !sameTime(now.st_mtim, opened.st_mtim) || !sameTime(now.st_ctim, opened.st_ctim));
    }
  }
  ::close(fd);
  NIVRA_ENFORCE(!tooLarge, "Model file ", path, " is larger than the ", kMaxModelBytes,
                " bytes a network may take.");
  NIVRA_ENFORCE(!failed, "Model file ", path, " could not be read.");
  NIVRA_ENFORCE(!changed, "Model file ", path, " changed while it was read.");
  return bytes;
}

// m x (largest float below 255), truncated to an unsigned 32-bit value, low byte.
uint8_t maskByte(float m) {
  const float scaled = m * 254.99998474121094f;
  uint32_t value;
  if (!(scaled > 0)) {
    value = 0;
  } else if (scaled >= 4294967296.0f) {
    value = std::numeric_limits<uint32_t>::max();
  } else {
    value = static_cast<uint32_t>(scaled);
  }
  return static_cast<uint8_t>(value);
}

}  // namespace

void PersonSegmentation::setReadHookForTesting(ReadHook hook) { readHook() = std::move(hook); }

PersonSegmentation::PersonSegmentation() = default;
PersonSegmentation::~PersonSegmentation() = default;

void PersonSegmentation::init(const std::string& initNetPath, const std::string& predictNetPath) {
  nivra::FLAGS_nivra_force_shared_col_buffer = true;
  NIVRA_ENFORCE(initNetPath.length() != 0, "Empty init net path.");
  NIVRA_ENFORCE(predictNetPath.length() != 0, "Empty predict net path.");
  // Each file is parsed as soon as it is read and its bytes dropped, so that the load holds
  // one file's bytes at a time; the failures are raised in their order once both are read.
  nivra::NetDef initNetDef;
  bool initRead = false;
  bool initParsed = false;
  {
    const std::string initNetModel = readFile(initNetPath);
    initRead = initNetModel.length() != 0;
    initParsed = initRead && initNetDef.ParseFromString(initNetModel);
  }
  nivra::NetDef predictNetDef;
  bool predictRead = false;
  bool predictParsed = false;
  bool predictPastLoad = false;
  {
    const std::string predictNetModel = readFile(predictNetPath);
    predictRead = predictNetModel.length() != 0;
    // A predict network that would take the two past what they may take together is not made.
    predictParsed = predictRead && initParsed &&
                    predictNetDef.ParseFromString(
                        predictNetModel, kMaxNetworksBytes - initNetDef.bytes(), &predictPastLoad);
  }
  if (!initRead) throw nivra::EnforceNotMet("initNetModel.length() != 0", "Empty init net model.");
  if (!predictRead) {
    throw nivra::EnforceNotMet("predictNetModel.length() != 0", "Empty predict net model.");
  }
  if (!initParsed) {
    throw nivra::EnforceNotMet("initNetDef.ParseFromString(initNetModel)",
                               "Failed to parse segmentation init net.");
  }
  if (predictPastLoad) {
    throw nivra::EnforceNotMet(
        "initNetDef.bytes() + predictNetDef.bytes() <= kMaxNetworksBytes",
        nivra::detail::join("The segmentation networks take more than the ", kMaxNetworksBytes,
                            " bytes a load's networks may take."));
  }
  if (!predictParsed) {
    throw nivra::EnforceNotMet("predictNetDef.ParseFromString(predictNetModel)",
                               "Failed to parse segmentation predict net.");
  }
  // The mask is the network's one output: a network naming none (a file cut before its outputs)
  // or several would fail every frame.
  NIVRA_ENFORCE(predictNetDef.external_output.size() == 1,
                "Segmentation predict net needs one external output, has ",
                predictNetDef.external_output.size(), ".");
  // The predict network moves into the predictor; the init network goes once it has run.
  std::unique_ptr<nivra::Predictor> predictor =
      std::make_unique<nivra::Predictor>(initNetDef, std::move(predictNetDef), nullptr);
  initNetDef = nivra::NetDef();
  const int32_t* values = nullptr;
  try {
    nivra::Blob* spatial = predictor->ws()->GetBlob("spatial_dim");
    NIVRA_ENFORCE(spatial != nullptr, "Missing blob spatial_dim.");
    const nivra::TensorCPU& dims = spatial->Get<nivra::TensorCPU>();
    NIVRA_ENFORCE(dims.size() >= 2, "spatial_dim needs two values.");
    values = dims.data<int32_t>();
  } catch (...) {
    // A network without usable "spatial_dim" is still loaded, at the old sizes.
    predictor_ = std::move(predictor);
    throw;
  }
  // Sizes the planes and the input tensor: must be usable.
  NIVRA_ENFORCE(values[0] > 0 && values[1] > 0 && values[0] <= 4096 && values[1] <= 4096,
                "spatial_dim out of range.");
  const int32_t width = values[0];
  const int32_t height = values[1];
  // The input is made here, within the workspace's budget beside what the init net left (under
  // its name too), and a run on it within the budget of work: a network that cannot run is
  // refused now, before it replaces the one loaded, not on every frame.
  nivra::TensorCPU* input = predictor->ws()->CreateBlob(kInputBlob)->GetMutable<nivra::TensorCPU>();
  input->Resize({1, 3, height, width});
  input->mutable_data<float>();
  predictor->checkInputs({input->dims()});
  predictor_ = std::move(predictor);
  inputWidth_ = width;
  inputHeight_ = height;
}

bool PersonSegmentation::predict(const uint8_t* y, int32_t, const uint8_t* u, int32_t,
                                 const uint8_t* v, int32_t) {
  if (!predictor_) return false;
  nivra::TensorCPU* input =
      predictor_->ws()->CreateBlob(kInputBlob)->GetMutable<nivra::TensorCPU>();
  input->Resize({1, 3, inputHeight_, inputWidth_});
  float* data = input->mutable_data<float>();
  const size_t pixels = static_cast<size_t>(inputWidth_) * static_cast<size_t>(inputHeight_);
  float* channelY = data;
  float* channelU = data + pixels;
  float* channelV = data + 2 * pixels;
  for (size_t i = 0; i < pixels; ++i) {
    channelY[i] = static_cast<float>((static_cast<double>(y[i]) - 16) * 0.0045662100456621);
    const float uScaled =
        static_cast<float>((static_cast<double>(u[i]) - 16) * 0.004464285714285714);
    channelU[i] = static_cast<float>((static_cast<double>(uScaled) - 0.5) * 0.872);
    const float vScaled =
        static_cast<float>((static_cast<double>(v[i]) - 16) * 0.004464285714285714);
    channelV[i] = static_cast<float>((static_cast<double>(vScaled) - 0.5) * 1.23);
  }
  std::vector<nivra::TensorCPU*> inputVec{input};
  std::vector<nivra::TensorCPU*> outputVec;
  predictor_->run(inputVec, &outputVec);
  NIVRA_ENFORCE(outputVec.size() == 1);
  const nivra::TensorCPU& output = *outputVec[0];
  NIVRA_ENFORCE(output.dims().size() == 4, "output must have four dimensions");
  const int64_t maskSmallHeight = output.dim(2);
  const int64_t maskSmallWidth = output.dim(3);
  NIVRA_ENFORCE(maskSmallHeight == inputHeight_);
  NIVRA_ENFORCE(maskSmallWidth == inputWidth_);
  const float* values = output.data<float>();
  NIVRA_ENFORCE(static_cast<uint64_t>(output.size()) >= pixels, "output too small");
  mask_.resize(pixels);
  for (size_t i = 0; i < pixels; ++i) mask_[i] = maskByte(values[i]);
  return true;
}
