/*
 * Checks how a request for the desktop's restart prompt is built, delivered and refused, without
 * reaching the real session. Fake session managers are registered on a private bus and count the
 * calls that arrive; the code under test gets a second connection to that bus. Errors must carry
 * both a code and a message in the chosen language. The fakes need Qt's meta-object code, which is
 * why the generated moc file is included at the end.
 */
#include "platform/Errors.h"
#include "lifecycle/SystemRestart.h"
#include "support/EventLoopWait.h"
#include "support/PrivateSessionBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

// Session managers as they answer on the bus: they count the restart prompts they were asked for.
class FakeGnomeSession : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.SessionManager")
public:
    int reboots = 0;
public slots:
    // Q_SCRIPTABLE is what puts the slot on the bus, since the tests register the object with
    // ExportScriptableSlots. The interface name comes from the class info above, not from the
    // class name.
    Q_SCRIPTABLE void Reboot() { ++reboots; }
};

// Offers a different interface, object path and method from the GNOME fake, so a rising count
// shows which of the two ways was taken.
class FakePlasmaPrompt : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.LogoutPrompt")
public:
    int prompts = 0;
public slots:
    Q_SCRIPTABLE void promptReboot() { ++prompts; }
};

namespace {

// A private message bus of its own, so no test talks to the real desktop session.
class PrivateBusTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
    // private bus.
    void SetUp() override { ASSERT_TRUE(bus_.start()); }

    QDBusConnection connect(const QString& name) { return bus_.connect(name); }

    PrivateSessionBus bus_;
};

// Pins every field of the event, because the other tests compare only with makeEvent() itself and
// would not notice a changed value.
TEST(SystemRestartEventTest, IsTheRestartDialogRequestToTheLoginWindow)
{
    const SystemRestart::Event event = SystemRestart::makeEvent();
    EXPECT_EQ(event.targetBundleIdentifier, "com.apple.loginwindow");
    EXPECT_EQ(event.eventClass, 0x61657674u);
    EXPECT_EQ(event.eventID, 0x72727374u);
    EXPECT_EQ(event.returnID, -1);
    EXPECT_EQ(event.transactionID, 0);
    EXPECT_EQ(event.sendOptions, 33);
    EXPECT_EQ(event.timeoutSeconds, 10.0);
}

TEST(SystemRestartRequestTest, HandsTheEventToSendAndFailsWithItsError)
{
    std::vector<SystemRestart::Event> sent;
    SystemRestart::request([&](const SystemRestart::Event& event) { sent.push_back(event); });
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.front(), SystemRestart::makeEvent());

    // The sender's own error must come through unchanged, not wrapped in the error used when
    // nothing can deliver the request.
    try {
        SystemRestart::request([](const SystemRestart::Event&) { throw ParvelaError("refused by the system"); });
        FAIL() << "the send's failure must reach the caller";
    } catch (const ParvelaError& error) {
        EXPECT_EQ(error.message, "refused by the system");
    }
    try {
        // An empty sender has to be reported as not delivered; calling an empty std::function
        // would throw std::bad_function_call instead.
        SystemRestart::request(nullptr);
        FAIL() << "nothing could deliver the request";
    } catch (const VarnholtError& error) {
        EXPECT_EQ(error.code, VarnholtCode::restartNotDelivered);
    }
}

TEST_F(PrivateBusTest, AsksTheGnomeSessionManagerForItsRestartPrompt)
{
    QDBusConnection desktop = connect("desktop");
    ASSERT_TRUE(desktop.isConnected());
    FakeGnomeSession session;
    // The object is registered before the service name, so whoever finds the name on the bus also
    // finds something that answers behind it.
    ASSERT_TRUE(desktop.registerObject("/org/gnome/SessionManager", &session, QDBusConnection::ExportScriptableSlots));
    ASSERT_TRUE(desktop.registerService("org.gnome.SessionManager"));

    QDBusConnection program = connect("program");
    SystemRestart::sendToSessionManager(SystemRestart::makeEvent(), program, false);
    // The fake lives in this thread, so its slot may run only once the event loop turns, after the
    // send has returned. Waiting for exactly 1 also fails if the prompt was asked for twice before
    // the first look.
    EXPECT_TRUE(waitUntil([&] { return session.reboots == 1; }));
}

TEST_F(PrivateBusTest, FallsBackToThePlasmaLogoutPrompt)
{
    QDBusConnection desktop = connect("desktop");
    FakePlasmaPrompt prompt;
    ASSERT_TRUE(desktop.registerObject("/LogoutPrompt", &prompt, QDBusConnection::ExportScriptableSlots));
    // No GNOME name is registered on this bus, so the request can succeed only through the Plasma
    // prompt.
    ASSERT_TRUE(desktop.registerService("org.kde.LogoutPrompt"));

    SystemRestart::sendToSessionManager(SystemRestart::makeEvent(), connect("program"), true);
    EXPECT_TRUE(waitUntil([&] { return prompt.prompts == 1; }));
}

TEST_F(PrivateBusTest, FailsWithTheReasonWhenNoSessionManagerAnswers)
{
    const QDBusConnection program = connect("program");
    // Both languages are tried on the same connection: the text changes with the flag, the code
    // does not.
    for (const auto& [english, reason] :
         {std::pair<bool, std::string>{true, "No desktop session manager that offers a restart prompt is running."},
          {false, "Es läuft keine Sitzungsverwaltung der Arbeitsumgebung, die einen Neustart anbietet."}}) {
        try {
            SystemRestart::sendToSessionManager(SystemRestart::makeEvent(), program, english);
            ADD_FAILURE() << "nothing could show a restart prompt";
        } catch (const VarnholtError& error) {
            EXPECT_EQ(error.code, VarnholtCode::restartNotDelivered);
            EXPECT_EQ(error.message, reason);
        }
    }
}

// The restart is offered only where it can be asked for: a session manager on a reachable bus.
TEST_F(PrivateBusTest, CanPromptOnlyWhileASessionManagerIsOnTheBus)
{
    const QDBusConnection program = connect("program");
    EXPECT_FALSE(SystemRestart::canPrompt(program)) << "no session manager yet";
    QDBusConnection desktop = connect("desktop");
    FakeGnomeSession session;
    ASSERT_TRUE(desktop.registerObject("/org/gnome/SessionManager", &session, QDBusConnection::ExportScriptableSlots));
    ASSERT_TRUE(desktop.registerService("org.gnome.SessionManager"));
    EXPECT_TRUE(SystemRestart::canPrompt(program));
    // Only the name is given up; the connection and the object stay. The answer must therefore
    // follow the name on the bus and must not be remembered from the check before.
    ASSERT_TRUE(desktop.unregisterService("org.gnome.SessionManager"));
    EXPECT_FALSE(SystemRestart::canPrompt(program)) << "the session manager went away";
    const QDBusConnection nowhere =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/parvela-bus"), QStringLiteral("nowhere-prompt"));
    // A connection that was never made has to give a plain no, not an error.
    EXPECT_FALSE(SystemRestart::canPrompt(nowhere));
}

TEST(SystemRestartBusTest, FailsWithTheReasonWhenTheBusIsUnreachable)
{
    // The address leads to no socket, so the connection object exists but is not connected. Qt
    // keeps connections by name, which is why this name differs from the one in the test above and
    // is given back at the end.
    const QDBusConnection nowhere =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/parvela-bus"), QStringLiteral("nowhere"));
    for (const auto& [english, reason] :
         {std::pair<bool, std::string>{true, "The desktop session bus is not reachable: "},
          {false, "Der Sitzungsbus der Arbeitsumgebung ist nicht erreichbar: "}}) {
        try {
            SystemRestart::sendToSessionManager(SystemRestart::makeEvent(), nowhere, english);
            ADD_FAILURE() << "an unreachable bus cannot deliver anything";
        } catch (const VarnholtError& error) {
            EXPECT_EQ(error.code, VarnholtCode::restartNotDelivered);
            EXPECT_TRUE(error.message.starts_with(reason)) << error.message;
            // The prefix alone would pass the check above, so the length shows that a reason
            // really follows it.
            EXPECT_GT(error.message.size(), reason.size()) << "the system's reason is appended";
        }
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
}

} // namespace

#include "SystemRestartTest.moc"
