// Stand-in for the generated initialisation options until that message exists: only field 9,
// which asks for the dedicated blocking-IO thread, with the generated accessors' names.
#pragma once

namespace brannic::options {

class InitializeOptions {
 public:
  bool opaque_flag_9() const { return opaque_flag_9_; }
  void set_opaque_flag_9(bool value) { opaque_flag_9_ = value; }

 private:
  bool opaque_flag_9_ = false;
};

}  // namespace brannic::options
