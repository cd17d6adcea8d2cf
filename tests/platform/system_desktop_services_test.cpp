// The real desktop services against a screen saver service of our own on the
// test's private session bus (the test runs under dbus-run-session). The
// service answers only when the test says so: the window's thread must not
// wait for it.
#include "platform/system_desktop_services.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kBusName = QStringLiteral("test-screen-saver");

class HeldScreenSaver : public QDBusVirtualObject
{
public:
    HeldScreenSaver() : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kBusName))
    {
        m_registered = m_bus.isConnected() && m_bus.registerService(kService) &&
                       m_bus.registerVirtualObject(kPath, this);
    }
    ~HeldScreenSaver() override
    {
        m_bus.unregisterObject(kPath);
        m_bus.unregisterService(kService);
        QDBusConnection::disconnectFromBus(kBusName);
    }
    bool registered() const { return m_registered; }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        if (message.interface() != kService)
            return false;
        if (message.member() == QLatin1String("Inhibit")) {
            calls << QStringLiteral("Inhibit %1").arg(message.arguments().value(0).toString());
            unanswered.append(message);
            return true;
        }
        calls << QStringLiteral("%1 %2")
                     .arg(message.member())
                     .arg(message.arguments().value(0).toUInt());
        m_bus.send(message.createReply());
        return true;
    }
    // Gives the oldest Inhibit its hold.
    void answer(uint cookie)
    {
        m_bus.send(unanswered.takeFirst().createReply(QVariant::fromValue(cookie)));
    }

    QStringList calls;
    QList<QDBusMessage> unanswered;

private:
    QDBusConnection m_bus;
    bool m_registered = false;
};

bool waitFor(const std::function<bool()>& done)
{
    return QTest::qWaitFor(done, 10000);
}

} // namespace

TEST(SystemDesktopServices, ScreenSaverHoldsGoOutWithoutWaitingAndAreAllGivenBack)
{
    if (qEnvironmentVariableIsEmpty("KELVRA_PRIVATE_SESSION_BUS"))
        GTEST_SKIP() << "runs only on a session bus of its own (dbus-run-session)";
    HeldScreenSaver saver;
    ASSERT_TRUE(saver.registered());
    {
        SystemDesktopServices desktop{QString(), QString()};

        // The call returns before the service has answered (it cannot answer
        // while this thread waits: it lives on this thread too).
        desktop.setScreenSaverActive(false);
        ASSERT_TRUE(waitFor([&] { return saver.unanswered.size() == 1; }));
        desktop.setScreenSaverActive(false); // still asking: no second hold
        saver.answer(41);
        desktop.setScreenSaverActive(true); // may come before the answer is read
        ASSERT_TRUE(waitFor([&] { return saver.calls.contains("UnInhibit 41"); }));

        // Wanted back before the service answered: the hold is given back.
        desktop.setScreenSaverActive(false);
        ASSERT_TRUE(waitFor([&] { return saver.unanswered.size() == 1; }));
        desktop.setScreenSaverActive(true);
        saver.answer(42);
        ASSERT_TRUE(waitFor([&] { return saver.calls.contains("UnInhibit 42"); }));

        // Held when the services go.
        desktop.setScreenSaverActive(false);
        ASSERT_TRUE(waitFor([&] { return saver.unanswered.size() == 1; }));
        saver.answer(43);
    }
    ASSERT_TRUE(waitFor([&] { return saver.calls.contains("UnInhibit 43"); }));
    EXPECT_EQ(saver.calls, QStringList({"Inhibit Kelvra", "UnInhibit 41", "Inhibit Kelvra",
                                        "UnInhibit 42", "Inhibit Kelvra", "UnInhibit 43"}));
}
