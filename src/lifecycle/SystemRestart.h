#pragma once
#include <QDBusConnection>

#include <cstdint>
#include <functional>
#include <string>

// Asks the system to restart by delivering one restart event; the system answers with its own
// restart prompt, so restarting stays the user's choice.
namespace SystemRestart {

// The restart request: addressed to the login window, core event class, "show the restart dialog".
struct Event {
    std::string targetBundleIdentifier; // "com.apple.loginwindow"
    std::uint32_t eventClass = 0;       // 'aevt'
    std::uint32_t eventID = 0;          // 'rrst'
    int returnID = 0;                   // -1: the system chooses one
    int transactionID = 0;              // 0: no transaction
    int sendOptions = 0;                // 33: no reply, may interact with the user
    double timeoutSeconds = 0;          // 10

    bool operator==(const Event&) const = default;
};

// Delivers an event; throws (VarnholtError restartNotDelivered or the system's own error) when it
// cannot be delivered.
using Send = std::function<void(const Event&)>;

// The restart event with the fixed values above.
Event makeEvent();

// Builds the restart event and hands it to `send`; fails with whatever `send` fails with, and with
// VarnholtError restartNotDelivered when there is no `send`.
void request(const Send& send);

// Delivers `event` on this desktop: asks the session manager reachable on `bus` for its own restart
// prompt (GNOME-compatible, then KDE Plasma) without waiting for the answer. Throws VarnholtError
// restartNotDelivered with the reason, in English when `english` is set and in German otherwise,
// when the bus is unreachable, the request cannot be sent or no session manager offers a restart
// prompt.
void sendToSessionManager(const Event& event, const QDBusConnection& bus, bool english);

// Whether sendToSessionManager can deliver on `bus` now: the bus is reachable and a session manager
// offering a restart prompt is registered on it. Asked before a restart is offered at all.
bool canPrompt(const QDBusConnection& bus);

// The default send: sendToSessionManager on the user's session bus, reasons in the language given.
Send defaultSend(bool english);

} // namespace SystemRestart
