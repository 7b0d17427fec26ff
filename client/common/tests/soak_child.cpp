// The soak test's child: runs the whole client on the parent's files and makes the soak's
// random local mutations (soak_mutator.h), writing their lines to the report pipe; after `count`
// mutations "done", and it keeps running its client until the parent kills it.
//   soak_child <database> <cloud url> <ca path> <report fd> <first number> <seed> <count>
//              [<mutations, comma-separated>]
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>

#include "client/common/tests/soak_mutator.h"

namespace brannic::testing {
namespace {

int report_fd = -1;

void Report(const std::string& line) {
  const std::string text = line + "\n";
  if (write(report_fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    std::_Exit(3);
  }
}

int Run(int argc, char** argv) {
  if (argc != 8 && argc != 9) {
    std::fprintf(stderr, "usage: %s database url ca report_fd first_number seed count [kinds]\n",
                 argv[0]);
    return 1;
  }
  report_fd = std::atoi(argv[4]);
  int64_t number = std::atoll(argv[5]);
  std::mt19937 random(static_cast<uint32_t>(std::stoul(argv[6])));
  const int count = std::atoi(argv[7]);
  EndToEndClient client({argv[1], argv[2], argv[3]}, TuneSoakClient);
  const Status started = client.Start();
  if (started != SUCCESS) {
    Report("start-failed " + std::to_string(started));
    return 2;
  }
  Report("started");
  MakeSoakMutations(client, random, &number, count, argc == 9 ? argv[8] : "", Report);
  Report("done");
  // Pushes go on until the parent kills the child.
  client.RunUntil([] { return false; }, 24 * 3600 * 1000LL);
  return 0;
}

}  // namespace
}  // namespace brannic::testing

int main(int argc, char** argv) { return brannic::testing::Run(argc, argv); }
