// The AT channel against a fake modem on a PTY: replies, errors, silence, split reads, half a
// reply, late replies, the response tokenizer and the SIM background check.
#include <chrono>
#include <ctype.h>
#include <future>
#include <ostream>
#include <string>
#include <tuple>
#include <unistd.h>

#include <gtest/gtest.h>

#include "boardcheck/modem.h"
#include "boardcheck/results.h"
#include "boardcheck/tests/FakeModem.h"

namespace {

using boardtest::FakeModem;

// A fake modem on a descriptor an earlier test's may have had: a port opened afresh.
class TestModem : public FakeModem {
 public:
  TestModem() { modem_port_opened(slaveFd()); }
};

std::string exchange(TestModem& modem, const char* command, int* length, int size = 256,
                     int timeout = 2) {
  char out[256] = {};
  *length = modem_send_at(modem.slaveFd(), command, out, size, timeout);
  return *length > 0 ? std::string(out, static_cast<size_t>(*length)) : std::string();
}

// A modem that will never end an old command's answer answers the next command in its place:
// that answer is the next exchange's, and the channel serves every one after it.
void expectChannelServesAgain(TestModem& modem) {
  EXPECT_EQ(modem_send_at(modem.slaveFd(), "AT", nullptr, 0, 2), 0);
  EXPECT_EQ(modem_send_at(modem.slaveFd(), "AT", nullptr, 0, 2), 0);
}

TEST(AtChannelTest, LinesBeforeOkAreJoinedWithoutSeparator) {
  TestModem modem;
  modem.answer("AT+CGMR", {"+CGMR: MOCOR_W17\r\nBuild 42\r\n"});
  int length;
  EXPECT_EQ(exchange(modem, "AT+CGMR", &length), "+CGMR: MOCOR_W17Build 42");
  EXPECT_EQ(length, 24);
  EXPECT_EQ(modem.commands(), std::vector<std::string>{"AT+CGMR"});
  // Without an output buffer only the OK counts.
  EXPECT_EQ(modem_send_at(modem.slaveFd(), "AT", nullptr, 0, 2), 0);
}

TEST(AtChannelTest, ErrorReplyFails) {
  TestModem modem;
  modem.answer("AT+SFUN=2", {"", FakeModem::Mode::kError});
  int length;
  exchange(modem, "AT+SFUN=2", &length);
  EXPECT_EQ(length, -1);
  // The channel still works afterwards.
  EXPECT_EQ(modem_send_at(modem.slaveFd(), "AT", nullptr, 0, 2), 0);
}

TEST(AtChannelTest, SilentModemTimesOut) {
  TestModem modem;
  modem.answer("AT+CGSN", {"", FakeModem::Mode::kSilent});
  const auto start = std::chrono::steady_clock::now();
  int length;
  exchange(modem, "AT+CGSN", &length, 256, 1);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(length, -1);
  EXPECT_GE(waited, std::chrono::milliseconds(900));
}

TEST(AtChannelTest, ReplySplitAcrossReads) {
  TestModem modem;
  modem.answer("AT+CGSN", {"864215030000017\r\n", FakeModem::Mode::kSplit});
  int length;
  EXPECT_EQ(exchange(modem, "AT+CGSN", &length), "864215030000017");
}

// Half an answer then silence ends the exchange at its time-out, as no answer does: the caller
// holds the modem's locks meanwhile.
TEST(AtChannelTest, HalfAReplyThenSilenceTimesOut) {
  TestModem modem;
  modem.answer("AT+SFUN=2", {"+SFUN: powering up\r\n", FakeModem::Mode::kHalf});
  auto exchanged = std::async(std::launch::async, [&] {
    return modem_send_at(modem.slaveFd(), "AT+SFUN=2", nullptr, 0, 1);
  });
  // Far past the time-out: only a channel that waits for the rest without end gets here.
  if (exchanged.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "the exchange still waits for the rest of the answer";
    modem.send("\r\nOK\r\n");
  }
  EXPECT_EQ(exchanged.get(), -1);
  expectChannelServesAgain(modem);
}

// A modem with echo on sends each command back first: the echo is no line of the answer.
TEST(AtChannelTest, AModemsEchoOfTheCommandIsNoPartOfTheAnswer) {
  TestModem modem;
  modem.echo(true);
  modem.answer("AT+CGSN", {"864215030000017\r\n"});
  modem.answer("AT+EUICC?", {"+EUICC: 1\r\n"});
  int length;
  EXPECT_EQ(exchange(modem, "AT+CGSN", &length), "864215030000017");
  EXPECT_EQ(length, 15);
  EXPECT_EQ(exchange(modem, "AT+EUICC?", &length), "+EUICC: 1");
  EXPECT_EQ(modem_send_at(modem.slaveFd(), "AT", nullptr, 0, 2), 0);
}

// A modem that keeps sending lines and never ends its answer (a storm of unsolicited reports)
// ends the exchange at its time-out too, though the port always has more to read.
TEST(AtChannelTest, AnAnswerThatNeverEndsTimesOut) {
  TestModem modem;
  modem.answer("AT+SFUN=2", {"+CREG: 0\r\n", FakeModem::Mode::kEndless});
  auto exchanged = std::async(std::launch::async, [&] {
    return modem_send_at(modem.slaveFd(), "AT+SFUN=2", nullptr, 0, 1);
  });
  if (exchanged.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "the exchange still reads the endless answer";
    _exit(1);  // the exchange cannot be ended: the fake's lines come for as long as it reads
  }
  EXPECT_EQ(exchanged.get(), -1);
  expectChannelServesAgain(modem);
}

// An answer that comes after its exchange gave up is no answer to the next command.
TEST(AtChannelTest, LateReplyIsNotTheNextCommandsAnswer) {
  TestModem modem;
  modem.answer("AT+EUICC?", {"+EUICC: 1\r\n", FakeModem::Mode::kLate});
  int length;
  exchange(modem, "AT+EUICC?", &length, 256, 1);
  EXPECT_EQ(length, -1);
  modem.releaseLate();
  modem.answer("AT+EUICC?", {"+EUICC: 0\r\n"});
  EXPECT_EQ(exchange(modem, "AT+EUICC?", &length), "+EUICC: 0");
  // What follows an answer's OK in the same read is no answer either.
  modem.answer("AT+CGSN", {"864215030000017\r\nOK\r\n+CGSN: stray\r\n"});
  EXPECT_EQ(exchange(modem, "AT+CGSN", &length), "864215030000017");
  EXPECT_EQ(exchange(modem, "AT+EUICC?", &length), "+EUICC: 0");
}

// Answers that come after their exchange gave up, once the next command is on its way: the modem
// answers in order, so the old answers come first and each is the old command's, however many
// exchanges gave up; a modem that dropped the old command leaves this command's answer taken.
TEST(AtChannelTest, LateAnswersAfterTheNextCommandAreNotItsAnswer) {
  TestModem modem;
  modem.answer("AT+CGSN", {"111\r\n", FakeModem::Mode::kLate});
  int length;
  exchange(modem, "AT+CGSN", &length, 256, 1);
  EXPECT_EQ(length, -1);
  // The second exchange gives up too: its answer waits behind the first's.
  modem.answer("AT+CGSN", {"222\r\n"});
  exchange(modem, "AT+CGSN", &length, 256, 1);
  EXPECT_EQ(length, -1);
  modem.answer("AT+CGSN", {"333\r\n"});
  auto third = std::async(std::launch::async, [&] {
    int got;
    return exchange(modem, "AT+CGSN", &got, 256, 5);
  });
  ASSERT_TRUE(modem.waitForCommands(3, 5000));
  modem.releaseLate(true);
  EXPECT_EQ(third.get(), "333");

  // The port owes nothing now; a modem that never answers an old command costs that exchange
  // only: the next command's answer pays the debt and is that command's.
  EXPECT_EQ(exchange(modem, "AT+CGSN", &length), "333");
  modem.answer("AT+CGSN", {"+CGSN: 444\r\n"});
  modem.answer("AT+SFUN=2", {"", FakeModem::Mode::kSilent});
  EXPECT_EQ(modem_send_at(modem.slaveFd(), "AT+SFUN=2", nullptr, 0, 1), -1);
  modem.answer("AT+SFUN=2", {""});
  EXPECT_EQ(modem_send_at(modem.slaveFd(), "AT+SFUN=2", nullptr, 0, 2), 0);
  EXPECT_EQ(exchange(modem, "AT+CGSN", &length, 256, 1), "+CGSN: 444");
}

// The old command's late answer comes while the next exchange waits, before that exchange's own
// answer: whatever it holds (this command's own prefix, ERROR, more lines than the answer's
// buffer), the exchange's answer is its own.
TEST(AtChannelTest, AnOldAnswerInsideTheNextExchangeIsNeverItsAnswer) {
  const std::string flood = [] {
    std::string lines;
    while (lines.size() < 700) lines += "+CREG: 1,\"00A1\",\"0B2C\"\r\n";
    return lines;
  }();
  struct Case {
    const char* name;
    std::string late;  // what the modem sends for the old command, during the next exchange
  };
  for (const Case& c :
       {Case{"same prefix", "\r\n+EUICC: 1\r\nOK\r\n"}, Case{"an ERROR", "\r\nERROR\r\n"},
        Case{"a flood", "\r\n" + flood + "OK\r\n"}}) {
    TestModem modem;
    modem.answer("AT+EUICC?", {"", FakeModem::Mode::kSilent});
    char out[512] = {};
    EXPECT_EQ(modem_query_at(modem.slaveFd(), "AT+EUICC?", "+EUICC:", out, 256, 1), -1) << c.name;
    modem.answer("AT+EUICC?", {"+EUICC: 0\r\n", FakeModem::Mode::kLate});
    auto next = std::async(std::launch::async, [&] {
      char answer[512] = {};
      const int length = modem_query_at(modem.slaveFd(), "AT+EUICC?", "+EUICC:", answer, 256, 5);
      return length < 0 ? std::string("failed") : std::string(answer, static_cast<size_t>(length));
    });
    ASSERT_TRUE(modem.waitForCommands(2, 5000)) << c.name;
    modem.send(c.late);
    modem.releaseLate(true);
    EXPECT_EQ(next.get(), "+EUICC: 0") << c.name;
  }
}

// Two answers late in a row, each coming in the exchange after its own: neither is taken, and the
// exchange after them has its own answer.
TEST(AtChannelTest, AnswersLateTwiceInARowAreNeitherTheNextsAnswer) {
  TestModem modem;
  modem.answer("AT+CGSN", {"", FakeModem::Mode::kSilent});
  modem.answer("AT+CGMR", {"", FakeModem::Mode::kSilent});
  int length;
  exchange(modem, "AT+CGSN", &length, 256, 1);
  EXPECT_EQ(length, -1);
  auto second = std::async(std::launch::async, [&] {
    int got;
    std::string answer = exchange(modem, "AT+CGMR", &got, 256, 2);
    return got < 0 ? std::string("failed") : answer;
  });
  ASSERT_TRUE(modem.waitForCommands(2, 5000));
  modem.send("\r\n864215030000017\r\nOK\r\n");  // the IMEI, late
  EXPECT_EQ(second.get(), "failed");
  modem.answer("AT+CGSN", {"864215030000017\r\n", FakeModem::Mode::kLate});
  auto third = std::async(std::launch::async, [&] {
    int got;
    std::string answer = exchange(modem, "AT+CGSN", &got, 256, 5);
    return got < 0 ? std::string("failed") : answer;
  });
  ASSERT_TRUE(modem.waitForCommands(3, 5000));
  modem.send("\r\nMOCOR_W17\r\nOK\r\n");  // the version, late
  modem.releaseLate(true);
  EXPECT_EQ(third.get(), "864215030000017");
}

TEST(AtChannelTest, RejectsOverflowMissingCommandAndMissingPort) {
  TestModem modem;
  modem.answer("AT+CGMR", {"0123456789\r\n"});
  int length;
  exchange(modem, "AT+CGMR", &length, 4);
  EXPECT_EQ(length, -1);
  EXPECT_EQ(modem_send_at(modem.slaveFd(), nullptr, nullptr, 0, 1), -1);
  EXPECT_EQ(tel_send_at(-1, "AT", nullptr, 0, 1), -1);
  // A negative port means port 0 of the modem once it is open.
  modem_fds[0] = modem.slaveFd();
  modem_port_count = 1;
  EXPECT_EQ(modem_send_at(-1, "AT", nullptr, 0, 2), 0);
  modem_port_count = 0;
  modem_fds[0] = -1;
}

TEST(AtTokenizerTest, WalksAResponse) {
  char text[] = "+CREG: 2,\"1A2B\", -7\nsecond";
  char* cursor = text;
  int value;
  char* token;
  ASSERT_EQ(at_skip_prefix(&cursor), 0);
  ASSERT_EQ(at_next_int(&cursor, &value), 0);
  EXPECT_EQ(value, 2);
  ASSERT_EQ(at_next_token(&cursor, &token), 0);
  EXPECT_STREQ(token, "1A2B");
  ASSERT_EQ(at_next_int(&cursor, &value), 0);
  EXPECT_EQ(value, -7);
  ASSERT_EQ(at_next_line(&cursor), 0);
  EXPECT_STREQ(cursor, "second");
  EXPECT_EQ(at_skip_prefix(&cursor), -1);
  EXPECT_EQ(at_next_int(&cursor, &value), -1);

  char hex[] = "ff,x";
  cursor = hex;
  ASSERT_EQ(at_next_int_base(&cursor, &value, 16, 1), 0);
  EXPECT_EQ(value, 255);
  EXPECT_EQ(at_next_int_base(&cursor, &value, 16, 1), -1);
}

TEST(SimCheckTest, EverySimMustReportStateZero) {
  TestModem sim1, sim2;
  sim1.answer("AT+EUICC?", {"+EUICC: 0\r\n"});
  sim2.answer("AT+EUICC?", {"+EUICC: 1\r\n"});
  modem_fds[0] = sim1.slaveFd();
  modem_fds[1] = sim2.slaveFd();
  modem_port_count = 2;
  pcba_phone = 1;
  EXPECT_EQ(test_sim_pretest(), 2);
  EXPECT_EQ(pcba_results[15 * 4 + 3], 2);

  sim2.answer("AT+EUICC?", {"+EUICC: 0\r\n"});
  EXPECT_EQ(test_sim_pretest(), 1);
  EXPECT_EQ(pcba_results[15 * 4 + 3], 1);

  sim1.answer("AT+EUICC?", {"", FakeModem::Mode::kError});
  EXPECT_EQ(test_sim_pretest(), 2);

  // What one port sent after its answer is not the other port's answer.
  sim1.answer("AT+EUICC?", {"+EUICC: 0\r\nOK\r\n+EUICC: 0\r\n"});
  sim2.answer("AT+EUICC?", {"+EUICC: 1\r\n"});
  EXPECT_EQ(test_sim_pretest(), 2);

  // The SIM's state is the first "+EUICC:" line of its own answer; a report that came before the
  // question was sent, or a burst of them larger than the answer's buffer, is none of it, also
  // on a port that owes an answer cut short.
  const std::string burst = [] {
    std::string lines;
    while (lines.size() < 600) lines += "+CREG: 1,\"00A1\",\"0B2C\"\r\n+EUICC: 1\r\n";
    return lines;
  }();
  sim2.answer("AT+EUICC?", {"+EUICC: 0\r\n"});
  sim1.answer("AT+EUICC?", {"+EUICC: 0\r\n+EUICC: 1\r\n"});
  EXPECT_EQ(test_sim_pretest(), 1);
  sim1.answer("AT+EUICC?", {"+EUICC: 2\r\n+EUICC: 0\r\n"});
  EXPECT_EQ(test_sim_pretest(), 2);
  for (const bool owing : {false, true}) {
    for (const std::string& before : {std::string("+EUICC: 1\r\n"), burst}) {
      if (owing) {
        sim1.answerOnce("AT+EUICC?", {"\r\n+EUICC: 0\r\nO", FakeModem::Mode::kCut});
        EXPECT_EQ(test_sim_pretest(), 2);
      }
      sim1.sendBeforeNextCommand(before);
      sim1.answer("AT+EUICC?", {"+EUICC: 0\r\n"});
      EXPECT_EQ(test_sim_pretest(), 1) << before << owing;
      sim1.sendBeforeNextCommand("\r\n+EUICC: 0\r\nOK\r\n");
      sim1.answer("AT+EUICC?", {"+EUICC: 2\r\n"});
      EXPECT_EQ(test_sim_pretest(), 2) << before << owing;
    }
  }

  // A board whose modem has no port checked nothing: no pass.
  sim1.answer("AT+EUICC?", {"+EUICC: 0\r\n"});
  modem_port_count = 0;
  pcba_results[15 * 4 + 3] = 0;
  EXPECT_EQ(test_sim_pretest(), 2);
  EXPECT_EQ(pcba_results[15 * 4 + 3], 2);
  modem_fds[0] = modem_fds[1] = -1;
}

// What a good modem's exchange gives, and how long it took.
struct Timed {
  std::string answer;  // "failed" when the exchange failed
  std::chrono::steady_clock::duration waited;
};

Timed timedExchange(TestModem& modem, const char* command, bool text, int timeout) {
  char out[512] = {};
  const auto start = std::chrono::steady_clock::now();
  const int length =
      modem_send_at(modem.slaveFd(), command, text ? out : nullptr, text ? 511 : 0, timeout);
  return {length < 0 ? std::string("failed") : std::string(out, static_cast<size_t>(length)),
          std::chrono::steady_clock::now() - start};
}

// A good modem answers a calibration query with nothing (a band never calibrated): each exchange
// of the set-up takes its answer as it comes, long before its limit.
TEST(AtChannelTest, AGoodModemsEmptyTextAnswerIsTakenAtOnce) {
  TestModem modem;
  modem.answer("AT+CGMR", {"MOCOR_W17.1\r\n"});
  modem.answer("AT+SGMR=1,0,3,0", {"BIT0:GSM850 calibrated Pass\r\n"});
  modem.answer("AT+SGMR=1,0,3,1", {""});
  modem.answer("AT+CGSN", {"864215030000017\r\n"});
  for (const char* command : {"AT", "AT+CGMR", "AT+SGMR=1,0,3,0", "AT+SGMR=1,0,3,1", "AT+CGSN"}) {
    const Timed got = timedExchange(modem, command, true, 5);
    EXPECT_NE(got.answer, "failed") << command;
    EXPECT_LT(got.waited, std::chrono::seconds(2)) << command;
  }
}

// Result codes a modem sends on its own that are no "+NAME:" line (a call coming or ending, a
// vendor's report): none is a line of an answer, and none holds an exchange to its limit.
TEST(AtChannelTest, UnsolicitedResultCodesOfEveryShapeAreNoPartOfAnAnswer) {
  struct Command {
    const char* command;
    const char* answer;
    bool text;
    int timeout;
  };
  // The stack command waits 100 s in the call item; 10 here keeps a failing run short.
  const Command commands[] = {{"AT+SFUN=4", "", false, 10},
                              {"AT+SSAM=1", "", false, 5},
                              {"AT+CGMR", "MOCOR_W17.1\r\n", true, 5},
                              {"AT+CGSN", "864215030000017\r\n", true, 5},
                              {"AT+CREG?", "+CREG: 2,1\r\n", true, 5}};
  for (const char* report : {"RING", "NO CARRIER", "^SYSINFO: 2,3,0,5,1"}) {
    for (const FakeModem::Place place :
         {FakeModem::Place::kBefore, FakeModem::Place::kInside, FakeModem::Place::kAfter}) {
      for (const Command& c : commands) {
        SCOPED_TRACE(std::string(c.command) + " with " + report + " at " +
                     std::to_string(static_cast<int>(place)));
        TestModem modem;
        modem.answer(c.command, {c.answer, FakeModem::Mode::kNormal, report, place});
        for (int i = 0; i < 2; i++) {
          const Timed got = timedExchange(modem, c.command, c.text, c.timeout);
          const std::string answer = c.answer;
          EXPECT_EQ(got.answer, c.text ? answer.substr(0, answer.find("\r\n")) : "");
          EXPECT_LT(got.waited, std::chrono::seconds(2));
        }
      }
    }
  }
}

// A call that fails answers the dial with its result in place of "OK": the dial fails at once,
// and the call item's next command has its own answer at once.
TEST(AtChannelTest, ACallsResultEndsTheDialAtOnce) {
  for (const char* result : {"NO CARRIER", "BUSY", "NO ANSWER", "NO DIALTONE"}) {
    SCOPED_TRACE(result);
    TestModem modem;
    modem.answer("ATD112@1,#;", {"\r\n" + std::string(result) + "\r\n", FakeModem::Mode::kCut});
    const Timed dial = timedExchange(modem, "ATD112@1,#;", false, 5);
    EXPECT_EQ(dial.answer, "failed");
    EXPECT_LT(dial.waited, std::chrono::seconds(2));
    const Timed next = timedExchange(modem, "AT+SSAM=1", false, 5);
    EXPECT_EQ(next.answer, "");
    EXPECT_LT(next.waited, std::chrono::seconds(2));
  }
}

// A report of free text a modem sends as its stack comes up, before the stack command's "OK":
// the stack is open at once.
TEST(AtChannelTest, AModemsOwnTextBeforeABareOkIsNoOlderAnswer) {
  for (const FakeModem::Place place : {FakeModem::Place::kBefore, FakeModem::Place::kInside}) {
    TestModem modem;
    modem.answer("AT+CGSN", {"864215030000017\r\n"});
    modem.answer("AT+SFUN=4", {"", FakeModem::Mode::kNormal, "Call Ready", place});
    EXPECT_EQ(timedExchange(modem, "AT+CGSN", true, 5).answer, "864215030000017");
    const Timed stack = timedExchange(modem, "AT+SFUN=4", false, 10);
    EXPECT_EQ(stack.answer, "");
    EXPECT_LT(stack.waited, std::chrono::seconds(2));
  }
}

// A final result of failure ends the exchange at once, a report before it or not, and the port
// serves the next command.
TEST(AtChannelTest, ErrorResultsEndTheExchangeAtOnce) {
  for (const char* error : {"ERROR", "+CME ERROR: 10"}) {
    for (const FakeModem::Place place : {FakeModem::Place::kNone, FakeModem::Place::kBefore}) {
      SCOPED_TRACE(std::string(error) + std::to_string(static_cast<int>(place)));
      TestModem modem;
      modem.answerOnce("AT+CGMR",
                       {std::string(error) + "\r\n", FakeModem::Mode::kNormal, "+CREG: 1", place});
      modem.answer("AT+CGMR", {"MOCOR_W17.1\r\n"});
      const Timed failed = timedExchange(modem, "AT+CGMR", true, 5);
      EXPECT_EQ(failed.answer, "failed");
      EXPECT_LT(failed.waited, std::chrono::seconds(2));
      const Timed next = timedExchange(modem, "AT+CGMR", true, 5);
      EXPECT_EQ(next.answer, "MOCOR_W17.1");
      EXPECT_LT(next.waited, std::chrono::seconds(2));
    }
  }
}

// A failed command's "ERROR" sent again once the next command has come, before that command's
// own "OK": the call item's stack still opens.
TEST(AtChannelTest, ARepeatedErrorIsNotTheNextCommandsAnswer) {
  TestModem modem;
  modem.answer("AT+SFUN=2", {"", FakeModem::Mode::kError});
  modem.answerOnce("AT+SFUN=4", {"ERROR\r\n"});
  EXPECT_EQ(timedExchange(modem, "AT+SFUN=2", false, 5).answer, "failed");
  const Timed stack = timedExchange(modem, "AT+SFUN=4", false, 10);
  EXPECT_EQ(stack.answer, "");
  EXPECT_LT(stack.waited, std::chrono::seconds(2));
}

// A report split across two reads, inside an answer split too: the answer is exact.
TEST(AtChannelTest, AReportSplitAcrossReadsIsNoPartOfTheAnswer) {
  TestModem modem;
  modem.answer("AT+CGMR", {"MOCOR_W17.1\r\n", FakeModem::Mode::kSplit, "+CREG: 1,\"00A1\",\"0B2C\"",
                           FakeModem::Place::kInside});
  modem.answer("AT+CREG?",
               {"+CREG: 2,1\r\n", FakeModem::Mode::kSplit, "+CREG: 1", FakeModem::Place::kBefore});
  EXPECT_EQ(timedExchange(modem, "AT+CGMR", true, 5).answer, "MOCOR_W17.1");
  EXPECT_EQ(timedExchange(modem, "AT+CREG?", true, 5).answer, "+CREG: 2,1");
}

// One exchange of the items' commands and the answer a healthy modem gives it (lines before the
// OK): with a prefix, the query's state line; `text`, when the caller takes the answer's text.
struct ItemExchange {
  const char* command;
  const char* answer;
  const char* prefix;
  bool text;
  int timeout;  // the items' own, in seconds: 0 for the set-up's 5
};

// A command the items send, and the exchange that follows it on its port: after a failed set-up
// command (which ends the set-up) the SIM check, in the call test its next step, else the same
// command again; `then`, when the command had its answer and another comes after it (the set-up's
// next command, the call after registration).
struct ItemStep {
  ItemExchange exchange;
  ItemExchange next;
  ItemExchange then = {};
};

void PrintTo(const ItemStep& step, std::ostream* os) {
  *os << step.exchange.command << " then " << step.next.command;
}

const ItemExchange kSimQuery = {"AT+EUICC?", "+EUICC: 0\r\n", "+EUICC:", true, 0};
const ItemExchange kRegistration = {"AT+CREG?", "+CREG: 2,1\r\n", nullptr, true, 5};
const ItemExchange kSetUp[] = {
    {"AT", "", nullptr, true, 0},
    {"AT+SMMSWAP=0", "", nullptr, true, 0},
    {"AT+CGMR", "MOCOR_W17.1\r\n", nullptr, true, 0},
    {"AT+SGMR=1,0,3,0", "CALI0\r\n", nullptr, true, 0},
    {"AT+SGMR=1,0,3,1", "CALI1\r\n", nullptr, true, 0},
    {"AT+SGMR=1,0,3,3", "CALI2\r\n", nullptr, true, 0},
    {"AT+CGSN", "864215030000017\r\n", nullptr, true, 0},
    {"AT+SFUN=2", "", nullptr, false, 10},
};
const ItemExchange kStackOn = {"AT+SFUN=4", "", nullptr, false, 100};
const ItemExchange kDial = {"ATD112@1,#;", "", nullptr, false, 5};
const ItemStep kItemSteps[] = {
    {kSetUp[0], kSimQuery, kSetUp[1]},
    {kSetUp[1], kSimQuery, kSetUp[2]},
    {kSetUp[2], kSimQuery, kSetUp[3]},
    {kSetUp[3], kSimQuery, kSetUp[4]},
    {kSetUp[4], kSimQuery, kSetUp[5]},
    {kSetUp[5], kSimQuery, kSetUp[6]},
    {kSetUp[6], kSimQuery, kSetUp[7]},
    {kSetUp[7], kSimQuery},
    {kSimQuery, kSimQuery},
    {{"AT+SPVLOOP=1,1,8,2,3,0", "", nullptr, false, 5},
     {"AT+SPVLOOP=4,,,,,,2,1", "", nullptr, false, 5}},
    {{"AT+SPVLOOP=0,1,8,2,3,0", "", nullptr, false, 5}, kSimQuery},
    {{"AT+SFUN=2", "", nullptr, false, 5}, kStackOn},
    {kStackOn, kStackOn, kRegistration},
    {kRegistration, kRegistration, kDial},
    {kDial, {"AT+SSAM=1", "", nullptr, false, 5}},
    {{"AT+SSAM=1", "", nullptr, false, 5}, {"ATH", "", nullptr, false, 5}},
    {{"ATH", "", nullptr, false, 5}, {"AT", "", nullptr, false, 5}},
    {{"AT", "", nullptr, false, 5}, {"AT", "", nullptr, false, 5}},
};

// What the exchange gives: its text (empty when none is taken), or "failed".
std::string itemExchange(TestModem& modem, const ItemExchange& step, int timeout) {
  char out[512] = {};
  const int length = modem_query_at(modem.slaveFd(), step.command, step.prefix,
                                    step.text ? out : nullptr, step.text ? 256 : 0, timeout);
  return length < 0 ? std::string("failed") : std::string(out, static_cast<size_t>(length));
}

// The exchange with the items' own limit, which a good board answers well within.
std::string itemCheck(TestModem& modem, const ItemExchange& step) {
  const auto start = std::chrono::steady_clock::now();
  std::string answer = itemExchange(modem, step, step.timeout);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_LT(waited, std::chrono::seconds(step.timeout < 1 ? 5 : step.timeout)) << step.command;
  return answer;
}

std::string rightAnswer(const ItemExchange& step) {
  std::string text = step.text ? step.answer : "";
  const size_t end = text.find("\r\n");
  return end == std::string::npos ? text : text.substr(0, end);
}

// A faulty answer: cut, never sent, sent twice at once, sent again after the next command, late
// once, sent again after the next command's echo by a modem with echo on, or a flood of
// registration reports in its place until the next command.
enum class AnswerFault { kCut, kSilent, kTwice, kRepeated, kLate, kEchoed, kFlooded };

using ItemFault = std::tuple<ItemStep, AnswerFault, FakeModem::Place>;

class ItemExchangeFaultTest : public ::testing::TestWithParam<ItemFault> {};

// Each command the items send, its answer faulty once, then a registration report (the call
// item's stack sends them) before, inside or after the answer of the exchange after it: that
// exchange fails at most, and the three exchanges after it on the port (the next, the command
// again, the next again) each have their own answer within their limits. A late answer names a
// SIM state other than the one the SIM then gives; a repeated one is taken once; a flood ends
// its exchange at the deadline.
TEST_P(ItemExchangeFaultTest, OneFaultyAnswerFailsOnlyItsOwnExchange) {
  const ItemStep& step = std::get<0>(GetParam());
  const AnswerFault fault = std::get<1>(GetParam());
  const FakeModem::Place place = std::get<2>(GetParam());
  const bool answered = fault == AnswerFault::kTwice || fault == AnswerFault::kRepeated ||
                        fault == AnswerFault::kEchoed;
  const ItemExchange& next = answered && step.then.command != nullptr ? step.then : step.next;
  TestModem modem;
  modem.echo(fault == AnswerFault::kEchoed);
  modem.answer(step.exchange.command, {step.exchange.answer});
  modem.answer(next.command, {next.answer});
  const FakeModem::Mode modes[] = {FakeModem::Mode::kHalf,   FakeModem::Mode::kSilent,
                                   FakeModem::Mode::kTwice,  FakeModem::Mode::kRepeat,
                                   FakeModem::Mode::kLate,   FakeModem::Mode::kRepeat,
                                   FakeModem::Mode::kEndless};
  const std::string stale = std::string("+EUICC: 1\r\n") + step.exchange.answer;
  const std::string text = fault == AnswerFault::kLate      ? stale
                           : fault == AnswerFault::kFlooded ? "+CREG: 1\r\n"
                                                            : step.exchange.answer;
  modem.answerOnce(step.exchange.command, {text, modes[static_cast<int>(fault)]});
  EXPECT_EQ(itemExchange(modem, step.exchange, 1),
            answered ? rightAnswer(step.exchange) : "failed");
  modem.answerOnce(next.command, {next.answer, FakeModem::Mode::kNormal, "+CREG: 1", place});
  auto first = std::async(std::launch::async, [&] { return itemCheck(modem, next); });
  if (fault == AnswerFault::kLate) {
    ASSERT_TRUE(modem.waitForCommands(2, 5000));
    modem.releaseLate(true);
  }
  EXPECT_EQ(first.get(), rightAnswer(next));
  EXPECT_EQ(itemCheck(modem, step.exchange), rightAnswer(step.exchange));
  EXPECT_EQ(itemCheck(modem, next), rightAnswer(next));
}

std::string itemFaultName(const ::testing::TestParamInfo<ItemFault>& info) {
  const char* faults[] = {"cut", "silent", "twice", "repeated", "late", "echoed", "flooded"};
  const char* places[] = {"", "_report_before", "_report_inside", "_report_after"};
  std::string name = std::to_string(info.index / (7 * 3)) + "_";
  for (const char c : std::string(std::get<0>(info.param).exchange.command)) {
    name += isalnum(static_cast<unsigned char>(c)) ? c : '_';
  }
  return name + "_" + faults[static_cast<int>(std::get<1>(info.param))] +
         places[static_cast<int>(std::get<2>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(
    EveryItemCommand, ItemExchangeFaultTest,
    ::testing::Combine(::testing::ValuesIn(kItemSteps),
                       ::testing::Values(AnswerFault::kCut, AnswerFault::kSilent,
                                         AnswerFault::kTwice, AnswerFault::kRepeated,
                                         AnswerFault::kLate, AnswerFault::kEchoed,
                                         AnswerFault::kFlooded),
                       ::testing::Values(FakeModem::Place::kBefore, FakeModem::Place::kInside,
                                         FakeModem::Place::kAfter)),
    itemFaultName);

}  // namespace
