// Loads libfilesync with dlopen, as an application does, and checks what its static
// initialisers left behind before any entry point ran: the runtime's schema files registered
// but not built, the table of field type names, the upload paths and the spin budgets.
#include <dlfcn.h>
#include <set>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>

#include <gtest/gtest.h>

#include "messageruntime/descriptor.h"
#include "sparrin/clients/cpp/service/media_upload_spec.h"
#include "sparrin/clients/cpp/util/uri_template.h"

namespace {

// The library keeps everything but its exported names hidden; these are the exported ones.
constexpr char kHasFile[] =
    "_ZN6morrin8protobuf8internal24GeneratedDatabaseHasFileERKNSt7__cxx1112basic_"
    "stringIcSt11char_traitsIcESaIcEEE";
constexpr char kHasBuilt[] =
    "_ZN6morrin8protobuf8internal25GeneratedPoolHasBuiltFileERKNSt7__cxx1112basic_"
    "stringIcSt11char_traitsIcESaIcEEE";
constexpr char kFindsFile[] =
    "_ZN6morrin8protobuf8internal22GeneratedPoolFindsFileERKNSt7__cxx1112basic_"
    "stringIcSt11char_traitsIcESaIcEEE";
// The B5cxx11 tag is there because the return type contains the __cxx11 std::string, which nothing
// else in the name would show. A build with the other string ABI exports a different name, and the
// lookup then fails.
constexpr char kTypeNames[] = "_ZN6morrin8protobuf8internal14FieldTypeNamesB5cxx11Ev";
constexpr char kFindUploadSpec[] =
    "_ZN7sparrin6client14FindUploadSpecESt17basic_string_viewIcSt11char_traitsIcEES4_";
// Parameter types are spelled out in a mangled name, so changing one in the library makes dlsym
// return null instead of letting the test call with the wrong arguments. Return types are not
// encoded this way: the aliases below have to be kept in step with them by hand.
constexpr char kExpand[] =
    "_ZN7sparrin6client11UriTemplate6ExpandESt17basic_string_viewIcSt11char_traitsIcEERKSt8fun"
    "ctionIFNS0_6StatusERKNSt7__cxx1112basic_stringIcS4_SaIcEEERKNS0_17UriTemplateConfigEPSB_"
    "EESH_PSt3setISB_St4lessISB_ESaISB_EE";
constexpr char kSetCpus[] = "_ZN5ostra20SetNumCPUsForTestingEi";
constexpr char kMutexSpins[] = "_ZN5ostra19MutexSpinIterationsEv";
constexpr char kSpinLockSpins[] = "_ZN5ostra25SpinLockAdaptiveSpinCountEv";

using FileCheck = bool (*)(const std::string&);
using TypeNames =
    const std::unordered_map<std::string, morrin::protobuf::FieldDescriptor::Type>& (*)();
using FindUploadSpec = const sparrin::client::MediaUploadSpec* (*)(std::string_view,
                                                                   std::string_view);
using Expand = sparrin::client::Status (*)(std::string_view,
                                           const sparrin::client::UriTemplateVariableProvider&,
                                           std::string*, std::set<std::string>*);
using SetCpus = void (*)(int);
using Count = int (*)();

// Opens the library for each test and closes it afterwards. dlclose only gives up one reference,
// so state may survive into the next test of the same process if the library stays loaded; the
// check that a schema file is not built yet relies on nothing having looked it up before.
class LoadTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves function references at once, so a missing one fails here with dlerror's
    // text and not at some later call. RTLD_LOCAL keeps the library's symbols out of reach of
    // objects loaded later, leaving dlsym on this handle as the way in.
    library_ = dlopen(FILESYNC_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
  }
  void TearDown() override {
    // TearDown also runs after a fatal failure in SetUp, when the handle is null.
    if (library_ != nullptr) dlclose(library_);
  }
  template <typename F>
  F Get(const char* name) {
    void* symbol = dlsym(library_, name);
    // An ASSERT would not compile here, because it returns void from a function that returns F. A
    // missing symbol therefore comes back as null, and callers must check the pointer before
    // calling it.
    EXPECT_NE(symbol, nullptr) << name;
    return reinterpret_cast<F>(symbol);
  }

  void* library_ = nullptr;
};

TEST_F(LoadTimeTest, SchemaFilesAreRegisteredAndBuiltOnlyAtTheFirstLookup) {
  auto has_file = Get<FileCheck>(kHasFile);
  auto has_built = Get<FileCheck>(kHasBuilt);
  auto finds_file = Get<FileCheck>(kFindsFile);
  ASSERT_TRUE(has_file && has_built && finds_file);
  for (const char* name : {"any", "api", "descriptor", "duration", "empty", "field_mask",
                           "source_context", "struct", "timestamp", "type", "wrappers"}) {
    EXPECT_TRUE(has_file(std::string("morrin/protobuf/") + name + ".proto")) << name;
  }
  EXPECT_FALSE(has_file("morrin/protobuf/nothing.proto"));
  const std::string descriptor = "morrin/protobuf/descriptor.proto";
  // The order is the point of the test: the lookup two checks down is what builds the file, so the
  // "not built" check has to come first.
  EXPECT_FALSE(has_built(descriptor));
  EXPECT_TRUE(finds_file(descriptor));
  EXPECT_TRUE(has_built(descriptor));
}

TEST_F(LoadTimeTest, FieldTypeNames) {
  auto names = Get<TypeNames>(kTypeNames);
  ASSERT_NE(names, nullptr);
  using morrin::protobuf::FieldDescriptor;
  const std::unordered_map<std::string, FieldDescriptor::Type> expected = {
      {"double", FieldDescriptor::TYPE_DOUBLE},     {"float", FieldDescriptor::TYPE_FLOAT},
      {"int64", FieldDescriptor::TYPE_INT64},       {"uint64", FieldDescriptor::TYPE_UINT64},
      {"int32", FieldDescriptor::TYPE_INT32},       {"fixed64", FieldDescriptor::TYPE_FIXED64},
      {"fixed32", FieldDescriptor::TYPE_FIXED32},   {"bool", FieldDescriptor::TYPE_BOOL},
      {"string", FieldDescriptor::TYPE_STRING},     {"group", FieldDescriptor::TYPE_GROUP},
      {"bytes", FieldDescriptor::TYPE_BYTES},       {"uint32", FieldDescriptor::TYPE_UINT32},
      {"sfixed32", FieldDescriptor::TYPE_SFIXED32}, {"sfixed64", FieldDescriptor::TYPE_SFIXED64},
      {"sint32", FieldDescriptor::TYPE_SINT32},     {"sint64", FieldDescriptor::TYPE_SINT64},
  };
  // Map equality ignores the order of elements but compares sizes, so a name beyond these sixteen,
  // such as one for messages or enums, fails the test as surely as a missing one.
  EXPECT_EQ(names(), expected);
  EXPECT_EQ(names().max_load_factor(), 1.0f);
}

TEST_F(LoadTimeTest, UploadPaths) {
  auto find = Get<FindUploadSpec>(kFindUploadSpec);
  auto expand = Get<Expand>(kExpand);
  ASSERT_TRUE(find && expand);
  const sparrin::client::MediaUploadSpec* resumable_new =
      find("resumable", "/resumable/upload/fenwel/apiv2/files");
  ASSERT_NE(resumable_new, nullptr);
  EXPECT_EQ(resumable_new->protocol, "resumable");
  EXPECT_TRUE(resumable_new->multipart_allowed);
  // Both arguments have to match: this path is looked up under "simple" for the update below, with
  // an id added, but "resumable" does not know it without its /resumable prefix.
  EXPECT_EQ(find("resumable", "/upload/fenwel/apiv2/files"), nullptr);

  const sparrin::client::MediaUploadSpec* simple_update =
      find("simple", "/upload/fenwel/apiv2/files/{fileId}");
  ASSERT_NE(simple_update, nullptr);
  std::string path;
  // The provider answers for fileId alone and fails for other names, so an unexpected variable in
  // the template turns into an error status. "{fileId}" becomes "f123", and the text around it is
  // copied as it stands.
  sparrin::client::Status status = expand(
      simple_update->upload_path,
      [](const std::string& name, const sparrin::client::UriTemplateConfig&, std::string* out) {
        if (name != "fileId") return sparrin::client::Status(sparrin::client::NOT_FOUND, name);
        out->append("f123");
        return sparrin::client::Status();
      },
      &path, nullptr);
  EXPECT_TRUE(status.ok()) << status.error_message();
  EXPECT_EQ(path, "/upload/fenwel/apiv2/files/f123");
}

// The processor count is process-wide: the single-processor case runs in a child.
TEST_F(LoadTimeTest, SpinCountsFollowTheProcessorCount) {
  auto set_cpus = Get<SetCpus>(kSetCpus);
  auto mutex_spins = Get<Count>(kMutexSpins);
  auto spin_lock_spins = Get<Count>(kSpinLockSpins);
  ASSERT_TRUE(set_cpus && mutex_spins && spin_lock_spins);
  // With one processor the expected budgets are 0, as the child checks, so the positive values are
  // asserted only where more are online.
  if (sysconf(_SC_NPROCESSORS_ONLN) > 1) {
    EXPECT_EQ(mutex_spins(), 1500);
    EXPECT_EQ(spin_lock_spins(), 1000);
  }
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    set_cpus(1);
    // An EXPECT failing in the child would not be seen by the parent, so the result travels in the
    // exit code: bit 0 for the mutex, bit 1 for the spin lock. Code 2 means that only the spin
    // lock still spins. _exit skips the exit handlers inherited from the test process.
    _exit((mutex_spins() == 0 ? 0 : 1) | (spin_lock_spins() == 0 ? 0 : 2));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The exit code means something only if the child exited by itself; one killed by a signal fails
  // here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
