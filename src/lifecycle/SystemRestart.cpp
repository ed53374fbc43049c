/*
 * Turns a restart request into a D-Bus call that makes the desktop's session manager show its own
 * prompt. The request starts as a fixed event, passes through a replaceable send function and ends
 * at the first registered service in a table of known prompts. The check whether a prompt can be
 * offered walks the same table, so a new entry serves both. Of the event, only the interaction bit
 * of its send options shapes the message; the destination and arguments come from the table.
 */
#include "lifecycle/SystemRestart.h"

#include "platform/AppText.h"
#include "platform/Errors.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QVariant>

#include <vector>

namespace SystemRestart {

namespace {

// One way of asking a desktop session manager for its restart prompt.
struct RestartPrompt {
    const char* service;
    const char* path;
    const char* interface;
    const char* method;
    // Passed in this order; the type in each QVariant decides the D-Bus type, so the plain ints in
    // the table go out as 32-bit integers.
    QVariantList arguments;
};

const std::vector<RestartPrompt>& restartPrompts()
{
    // The order is the preference: where both Plasma services are registered, the logout prompt is
    // asked and ksmserver is not.
    static const std::vector<RestartPrompt> prompts = {
        // GNOME, MATE, Budgie, Cinnamon: Reboot() shows the session's end-session dialog.
        {"org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager", "Reboot", {}},
        // Plasma 6 (and late Plasma 5): the logout prompt, opened on its restart choice.
        {"org.kde.LogoutPrompt", "/LogoutPrompt", "org.kde.LogoutPrompt", "promptReboot", {}},
        // Plasma 5: logout(confirm = yes, type = reboot, mode = interactive).
        {"org.kde.ksmserver", "/KSMServer", "org.kde.KSMServerInterface", "logout", {1, 1, 3}},
    };
    return prompts;
}

} // namespace

Event makeEvent()
{
    Event event;
    event.targetBundleIdentifier = "com.apple.loginwindow";
    // Four ASCII letters packed with the first in the highest byte: 0x61 'a', 0x65 'e', 0x76 'v',
    // 0x74 't'.
    event.eventClass = 0x61657674; // 'aevt'
    event.eventID = 0x72727374;    // 'rrst'
    event.returnID = -1;
    event.transactionID = 0;
    // 33 is 32 + 1; sendToSessionManager tests the 32 to allow interaction.
    event.sendOptions = 33;
    event.timeoutSeconds = 10.0;
    return event;
}

void request(const Send& send)
{
    // Calling an empty std::function would throw std::bad_function_call, which callers expecting a
    // VarnholtError would not recognise.
    if (!send)
        throw VarnholtError(VarnholtCode::restartNotDelivered, "No way to deliver the restart request is configured.");
    send(makeEvent());
}

void sendToSessionManager(const Event& event, const QDBusConnection& bus, bool english)
{
    if (!bus.isConnected()) {
        const QString reason = bus.lastError().message();
        throw VarnholtError(VarnholtCode::restartNotDelivered,
                            AppText::choose(english, "Der Sitzungsbus der Arbeitsumgebung ist nicht erreichbar",
                                            "The desktop session bus is not reachable")
                                + (reason.isEmpty() ? std::string(".") : ": " + reason.toStdString()));
    }
    QDBusConnectionInterface* busInterface = bus.interface();
    for (const RestartPrompt& prompt : restartPrompts()) {
        // Without a bus interface each entry is skipped, and the call ends in the error after the
        // loop.
        if (!busInterface || !busInterface->isServiceRegistered(QString::fromLatin1(prompt.service)).value())
            continue;
        QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(prompt.service),
            QString::fromLatin1(prompt.path), QString::fromLatin1(prompt.interface), QString::fromLatin1(prompt.method));
        message.setArguments(prompt.arguments);
        // If the service leaves the bus after the check above, the message must not start it
        // again.
        message.setAutoStartService(false);
        // The event asks for no reply and may interact with the user: the prompt is the answer.
        message.setInteractiveAuthorizationAllowed((event.sendOptions & 32) != 0);
        QDBusConnection connection = bus;
        // Success means only that the message was queued: a refusal by the service does not come
        // back here. A failed send throws at once, without trying the next entry.
        if (!connection.send(message)) {
            const std::string service(prompt.service);
            throw VarnholtError(VarnholtCode::restartNotDelivered,
                                AppText::choose(english, "Die Neustart-Anfrage konnte nicht an " + service + " gesendet werden: ",
                                                "The restart request could not be sent to " + service + ": ")
                                    + connection.lastError().message().toStdString());
        }
        return;
    }
    throw VarnholtError(VarnholtCode::restartNotDelivered,
                        AppText::choose(english,
                                        "Es läuft keine Sitzungsverwaltung der Arbeitsumgebung, die einen Neustart anbietet.",
                                        "No desktop session manager that offers a restart prompt is running."));
}

// The answer holds only for the moment of asking: a session manager may still leave before the
// request is sent, and then sendToSessionManager throws.
bool canPrompt(const QDBusConnection& bus)
{
    QDBusConnectionInterface* busInterface = bus.isConnected() ? bus.interface() : nullptr;
    if (!busInterface)
        return false;
    for (const RestartPrompt& prompt : restartPrompts()) {
        if (busInterface->isServiceRegistered(QString::fromLatin1(prompt.service)).value())
            return true;
    }
    return false;
}

Send defaultSend(bool english)
{
    // The language is captured by value because the function outlives this call; the session bus
    // is looked up at each delivery, not here.
    return [english](const Event& event) { sendToSessionManager(event, QDBusConnection::sessionBus(), english); };
}

} // namespace SystemRestart
