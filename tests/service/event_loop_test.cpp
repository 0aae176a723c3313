/*
 * Tests the timers and posted calls of TEventLoop. Most tests drive a manual clock and call RunDue
 * by hand, so each firing can be placed to the millisecond. The last test runs the loop on its own
 * thread with the steady clock to check Halt and Resume.
 */
#include "service/event_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "service_fixture.h"
#include "test_support.h"

namespace relaybird {
namespace {

using namespace std::chrono_literals;

class TEventLoopTest : public ::testing::Test {
 protected:
  // Moves the manual clock forward and then runs whatever has become due, one pass per call.
  void Advance(std::chrono::milliseconds Step) {
    Clock.Set(Clock.Now() + Step);
    Loop.RunDue();
  }
  test::TManualClock Clock;
  TEventLoop Loop{Clock};
};

TEST_F(TEventLoopTest, ATimerFiresEveryIntervalWhileOnAndNeverAtZero) {
  int Fired = 0;
  TLoopTimer Timer(Loop, [&] { ++Fired; });
  Timer.SetEnabled(true);
  Advance(1h);
  EXPECT_EQ(Fired, 0) << "interval 0";

  // The period starts at the SetInterval call, so the timer is due 1000 ms and 2000 ms after it,
  // giving 2 firings by the check.
  Timer.SetInterval(1000);
  Advance(999ms);
  EXPECT_EQ(Fired, 0);
  Advance(1ms);
  Advance(1000ms);
  EXPECT_EQ(Fired, 2);
  Timer.SetEnabled(false);
  Advance(5000ms);
  EXPECT_EQ(Fired, 2);
}

TEST_F(TEventLoopTest, SwitchingOnOrChangingTheIntervalStartsThePeriodAnew) {
  int Fired = 0;
  TLoopTimer Timer(Loop, [&] { ++Fired; });
  Timer.SetInterval(1000);
  Timer.SetEnabled(true);
  Advance(600ms);
  // Changing the interval at 600 ms restarts the period, so the timer is due at 1100 ms, not at
  // 1000 or 500.
  Timer.SetInterval(500);
  Advance(400ms);
  EXPECT_EQ(Fired, 0);
  Advance(100ms);
  EXPECT_EQ(Fired, 1);
  Timer.SetEnabled(false);
  // Switching the timer back on at 1100 ms moves the next firing to 1600 ms, so nothing has fired
  // 400 ms later.
  Timer.SetEnabled(true);
  Advance(400ms);
  EXPECT_EQ(Fired, 1);
}

TEST_F(TEventLoopTest, AHandlerThatSwitchesItselfOffRunsOnceAndMayRunAnotherInside) {
  int Outer = 0;
  int Inner = 0;
  TLoopTimer Second(Loop, [&] { ++Inner; });
  TLoopTimer First(Loop, [&] {
    ++Outer;
    // Off on entry, as the service's handlers do.
    First.SetEnabled(false);
    Second.SetEnabled(false);
    Inner += 10;
  });
  First.SetInterval(100);
  First.SetEnabled(true);
  Second.SetInterval(150);
  Second.SetEnabled(true);
  // One jump passes both due times. First is due earlier and runs first, switching Second off
  // before its turn comes.
  Advance(1000ms);
  EXPECT_EQ(Outer, 1);
  EXPECT_EQ(Inner, 10) << "the second timer was switched off by the first before it was due";
}

TEST_F(TEventLoopTest, APostedCallRunsOnceBeforeTheDueTimersAndAHaltDropsIt) {
  std::vector<std::string> Order;
  TLoopTimer Timer(Loop, [&] { Order.push_back("timer"); });
  Timer.SetInterval(1000);
  Timer.SetEnabled(true);
  Loop.Post([&] { Order.push_back("posted"); });
  TTimePoint Due{};
  ASSERT_TRUE(Loop.NextDue(Due));
  EXPECT_EQ(Due, Clock.Now()) << "a posted call is due at once";
  Advance(1000ms);
  // The second pass shows that the posted call does not run again.
  Advance(0ms);
  EXPECT_EQ(Order, (std::vector<std::string>{"posted", "timer"}));

  Timer.SetEnabled(false);
  Loop.Post([&] { Order.push_back("before the halt"); });
  // Halt drops the call already posted, and the call posted while halted is dropped as well.
  Loop.Halt();
  Loop.Post([&] { Order.push_back("while halted"); });
  Loop.Resume();
  Advance(0ms);
  EXPECT_EQ(Order.size(), 2u) << "calls of a stopped service never reach the next start";
}

TEST(TEventLoopRun, HaltWaitsForTheRunningHandlerAndNothingFiresUntilResume) {
  TSteadyClock Clock;
  TEventLoop Loop(Clock);
  std::atomic<int> Fired{0};
  std::atomic<bool> Inside{false};
  std::atomic<bool> Finished{false};
  TLoopTimer Timer(Loop, [&] {
    Inside = true;
    // The sleep keeps the handler running while this thread calls Halt.
    std::this_thread::sleep_for(200ms);
    ++Fired;
    Finished = true;
  });
  Timer.SetInterval(10);
  Timer.SetEnabled(true);
  std::thread Main([&] { Loop.Run(); });
  if (test::WaitUntil([&] { return Inside.load(); })) {
    Loop.Halt();
    // Halt must block until the running handler returns, so Finished is already true here.
    EXPECT_TRUE(Finished) << "Halt returned while the handler ran";
    const int AfterHalt = Fired;
    // Nothing to wait for: a while in which nothing may happen.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(Fired, AfterHalt);
    Loop.Resume();
    EXPECT_TRUE(test::WaitUntil([&] { return Fired != AfterHalt; })) << "nothing fired after Resume";
  } else {
    ADD_FAILURE() << "the timer never fired";
  }
  // Cleanup runs after both branches so the thread is always joined; destroying a joinable
  // std::thread would end the program.
  Timer.SetEnabled(false);
  Loop.Quit();
  Main.join();
}

}  // namespace
}  // namespace relaybird
