/*
 * Checks that a flag shared by several holders rises with the first and falls with the last, and
 * that its signals come only at those two moments. The tests create, nest, move and release holds
 * and compare the logged signals with the expected sequence. The last test ends a hold on another
 * thread, where lowering has to wait until the flag's own thread runs its event loop.
 */
#include "lifecycle/OperationFlag.h"
#include "support/EventLoopWait.h"

#include <QThread>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records the flag's signals as "will:<running>" / "did:<running>", so order and count are visible.
struct SignalLog {
    std::vector<std::string> entries;

    explicit SignalLog(OperationFlag& flag)
    {
        // The flag is read inside the slot, so "will" shows the value before the change and "did"
        // the one after it: a raise logs will:off, did:on.
        QObject::connect(&flag, &OperationFlag::willChange, [this, &flag] { add("will", flag.running()); });
        QObject::connect(&flag, &OperationFlag::changed, [this, &flag] { add("did", flag.running()); });
    }
    void add(const char* what, bool running) { entries.push_back(std::string(what) + (running ? ":on" : ":off")); }
};

} // namespace

TEST(OperationFlag, RaisedWhileAnyHoldLivesAndAnnouncedOnlyAtTheEdges)
{
    OperationFlag flag;
    SignalLog log(flag);
    EXPECT_FALSE(flag.running());
    {
        OperationFlag::Hold scan(flag);
        EXPECT_TRUE(flag.running());
        {
            OperationFlag::Hold cleanup(flag);
            EXPECT_TRUE(flag.running());
        }
        EXPECT_TRUE(flag.running()) << "the first hold still lives";
    }
    EXPECT_FALSE(flag.running());
    EXPECT_EQ(log.entries, (std::vector<std::string>{"will:off", "did:on", "will:on", "did:off"}));
}

TEST(OperationFlag, MovingAHoldKeepsOneRaiseAndReleaseLowersOnce)
{
    OperationFlag flag;
    SignalLog log(flag);
    std::optional<OperationFlag::Hold> first(std::in_place, flag);
    OperationFlag::Hold second = std::move(*first);
    first.reset();   // a moved-from hold lowers nothing
    EXPECT_TRUE(flag.running());

    OperationFlag::Hold third(flag);
    // Two raises are open here. The assignment drops the one third had and takes over the one from
    // second, so a single release is enough to lower the flag.
    third = std::move(second);   // the overwritten hold lets go of its own raise
    EXPECT_TRUE(flag.running());
    third.release();
    EXPECT_FALSE(flag.running());
    third.release();   // a second release changes nothing
    EXPECT_FALSE(flag.running());
    EXPECT_EQ(log.entries, (std::vector<std::string>{"will:off", "did:on", "will:on", "did:off"}));
}

TEST(OperationFlag, AHoldEndingOnAWorkerLowersTheFlagOnItsOwnThread)
{
    OperationFlag flag;
    QThread* signalledOn = nullptr;
    QObject::connect(&flag, &OperationFlag::changed, [&] { signalledOn = QThread::currentThread(); });
    OperationFlag::Hold hold(flag);
    // The hold is moved into the thread, which has ended when join returns. This thread has run no
    // event loop since then, so the flag must still be up on the next line.
    std::thread([held = std::move(hold)]() mutable { held.release(); }).join();
    EXPECT_TRUE(flag.running()) << "lowered only once the GUI thread takes it up";
    ASSERT_TRUE(waitUntil([&] { return !flag.running(); }));
    EXPECT_EQ(signalledOn, flag.thread());
}
