// hwprobe and sndcheck as built on this machine: their own code only, with every phone library
// (the host library's stand-ins and the simulated board with its PNG writer) reached through the
// dynamic linker under the C names a phone's library exports.
#include <set>
#include <sstream>
#include <stdio.h>
#include <string>

#include <gtest/gtest.h>

namespace {

struct Symbols {
  std::set<std::string> defined;  // strong definitions, without the start-up code's own
  std::set<std::string> undefined;
};

// The C runtime's start-up and bookkeeping symbols, present in every program and library.
bool isRuntimeSymbol(const std::string& name) {
  static const std::set<std::string> kRuntime = {"_init",
                                                 "_fini",
                                                 "_start",
                                                 "_edata",
                                                 "_end",
                                                 "frame_dummy",
                                                 "completed.0",
                                                 "register_tm_clones",
                                                 "deregister_tm_clones"};
  if (kRuntime.count(name)) return true;
  return name.rfind("__", 0) == 0 || (name.size() > 1 && name[0] == '_' && name[1] != 'Z');
}

Symbols symbolsOf(const std::string& file, bool dynamic) {
  Symbols symbols;
  const std::string command =
      std::string(BOARDTEST_NM) + (dynamic ? " -D " : " ") + "'" + file + "' 2>/dev/null";
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) return symbols;
  char line[4096];
  while (fgets(line, sizeof(line), out) != nullptr) {
    std::istringstream fields(line);
    std::string first, second, third;
    fields >> first >> second;
    const bool hasAddress = static_cast<bool>(fields >> third);
    const std::string type = hasAddress ? second : first;
    const std::string name = hasAddress ? third : second;
    if (type == "U") {
      symbols.undefined.insert(name);
    } else if (std::string("TtDdBbRr").find(type) != std::string::npos && !isRuntimeSymbol(name)) {
      symbols.defined.insert(name);
    }
  }
  pclose(out);
  return symbols;
}

TEST(ProgramLinkTest, ProgramsHoldOnlyTheirOwnCodeAndLinkThePhoneLibraries) {
  const Symbols host = symbolsOf(BOARDTEST_HOST_LIBRARY, false);
  const Symbols exported = symbolsOf(BOARDTEST_HOST_LIBRARY, true);
  ASSERT_FALSE(host.defined.empty()) << "nm read nothing from " << BOARDTEST_HOST_LIBRARY;
  // The phone's calls keep their C names, so a phone's own library can stand in.
  for (const char* call :
       {"hw_get_module", "hw_ioctl", "pcm_open", "mixer_open", "get_snd_card_number", "adf_devices",
        "android_reboot", "socket_local_client", "wifi_load_driver", "ifc_down",
        "acquire_wake_lock"}) {
    EXPECT_TRUE(exported.defined.count(call)) << call;
  }

  struct Program {
    const char* path;
    std::set<std::string> reaches;  // calls it must take from the library, not hold
  };
  for (const Program& program :
       {Program{BOARDTEST_HWPROBE_PROGRAM, {"hw_get_module", "hw_ioctl", "android_reboot"}},
        Program{BOARDTEST_SNDCHECK, {"pcm_open", "mixer_open", "hw_ioctl"}}}) {
    const Symbols own = symbolsOf(program.path, false);
    ASSERT_FALSE(own.defined.empty()) << program.path;
    for (const std::string& name : own.defined) {
      EXPECT_FALSE(host.defined.count(name)) << program.path << " holds " << name;
    }
    for (const std::string& call : program.reaches) {
      EXPECT_TRUE(own.undefined.count(call)) << program.path << " does not link " << call;
    }
    for (const std::set<std::string>* names : {&own.defined, &own.undefined}) {
      for (const std::string& name : *names) {
        EXPECT_EQ(name.rfind("png_", 0), std::string::npos) << program.path << ": " << name;
      }
    }
  }
}

}  // namespace
