/*
 * Drives a notifier by hand through online and offline reports and checks which closures and
 * observers it calls, how often and in what order. A closure handed over while the state is
 * unknown or online runs inside the call; one handed over while offline waits for the next online
 * report. With a timeout, a delayed task is posted as well, to a runner that runs tasks only when
 * told to, so a test can let either side come first.
 */
#include "client/common/network_change_notifier.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/filesync/manual_task_runner.h"

namespace brannic {
namespace {

using testing::ManualTaskRunner;

TEST(NetworkChangeNotifierTest, AnUnknownStateCountsAsOnline) {
  NetworkChangeNotifier notifier;
  int runs = 0;
  notifier.RunClosureWhenOnline([&] { ++runs; });
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(notifier.IsOnline());
}

TEST(NetworkChangeNotifierTest, WaitingClosuresRunOnceInOrderWhenOnline) {
  NetworkChangeNotifier notifier;
  std::vector<std::string> log;
  notifier.AddObserver(
      [&](bool online) { log.push_back(online ? "observer on" : "observer off"); });
  // The observer hears of repeated reports too: both offline reports and both online ones are
  // logged.
  notifier.OnNetworkStatusChange(false);
  notifier.RunClosureWhenOnline([&] { log.push_back("a"); });
  notifier.RunClosureWhenOnline([&] {
    log.push_back("b");
    // Handed over while the list runs: the state is online already.
    notifier.RunClosureWhenOnline([&] { log.push_back("c"); });
  });
  notifier.OnNetworkStatusChange(false);  // still waiting
  EXPECT_FALSE(notifier.IsOnline());
  EXPECT_EQ(log, (std::vector<std::string>{"observer off", "observer off"}));
  notifier.OnNetworkStatusChange(true);
  notifier.OnNetworkStatusChange(true);  // the list is empty: only the observer
  // Within the first online report the closures run before the observer is told, and c, handed
  // over from inside b, still comes ahead of it.
  EXPECT_EQ(log, (std::vector<std::string>{"observer off", "observer off", "a", "b", "c",
                                           "observer on", "observer on"}));
}

TEST(NetworkChangeNotifierTest, ObserversAddedDuringAChangeComeFirst) {
  NetworkChangeNotifier notifier;
  std::vector<std::string> log;
  bool added = false;
  notifier.AddObserver([&](bool) {
    log.push_back("old");
    if (!added) {
      added = true;
      notifier.AddObserver([&](bool) { log.push_back("new"); });
    }
  });
  notifier.OnNetworkStatusChange(true);
  notifier.OnNetworkStatusChange(true);
  // The first report logs "old" alone and the second "new", "old": an observer added from a
  // callback misses the report under way.
  EXPECT_EQ(log, (std::vector<std::string>{"old", "new", "old"}));
}

TEST(NetworkChangeNotifierTest, ClearDropsWaitingClosuresAndObservers) {
  NetworkChangeNotifier notifier;
  int runs = 0;
  notifier.AddObserver([&](bool) { ++runs; });
  notifier.OnNetworkStatusChange(false);
  notifier.RunClosureWhenOnline([&] { ++runs; });
  // The observer has already counted the offline report, so the count starts over and shows only
  // what happens after Clear.
  runs = 0;
  notifier.Clear();
  notifier.OnNetworkStatusChange(true);
  EXPECT_EQ(runs, 0);
}

TEST(NetworkChangeNotifierTest, TimeOutFirstThenOnlineCallsOnce) {
  NetworkChangeNotifier notifier;
  ManualTaskRunner runner;
  std::vector<Status> calls;
  notifier.OnNetworkStatusChange(false);
  notifier.RunClosureWhenOnlineWithTimeout(&runner, 2500, [&](Status s) { calls.push_back(s); });
  ASSERT_EQ(runner.posted.size(), 1u);
  EXPECT_EQ(runner.posted[0].first, 2500u);
  EXPECT_TRUE(calls.empty());
  runner.RunAll();
  notifier.OnNetworkStatusChange(true);
  // Compared only after both the timeout task and the online report have had their turn, so a
  // second call would show as an extra entry.
  EXPECT_EQ(calls, std::vector<Status>{SUCCESS});
}

TEST(NetworkChangeNotifierTest, OnlineFirstThenTimeOutCallsOnce) {
  NetworkChangeNotifier notifier;
  ManualTaskRunner runner;
  std::vector<Status> calls;
  notifier.OnNetworkStatusChange(false);
  notifier.RunClosureWhenOnlineWithTimeout(&runner, 100, [&](Status s) { calls.push_back(s); });
  notifier.OnNetworkStatusChange(true);
  EXPECT_EQ(calls, std::vector<Status>{SUCCESS});
  runner.RunAll();
  EXPECT_EQ(calls.size(), 1u);
}

TEST(NetworkChangeNotifierTest, OnlineNowCallsAtOnceAndTheTimeOutDoesNothing) {
  NetworkChangeNotifier notifier;
  ManualTaskRunner runner;
  int calls = 0;
  notifier.RunClosureWhenOnlineWithTimeout(&runner, -5, [&](Status) { ++calls; });
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(runner.posted.size(), 1u);  // posted all the same, with a delay of 0
  EXPECT_EQ(runner.posted[0].first, 0u);
  runner.RunAll();
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace brannic
